/*
 * Turns one picture into C64 picture files and previews, by a grey path and a separate colour
 * path. The grey path dithers the picture to a plane of levels and encodes that as an MCI image,
 * from which the grey files are built on request. The colour path fills a colour picture that has
 * its own writers and preview. A conversion has to come before the output or preview that draws on
 * it. Both paths write into the same file and preview buffers, so a returned span holds its bytes
 * only until a later call reuses them.
 */
#include "cli/Converter.h"

#include "c64/Viewer.h"
#include "imaging/ColourPreview.h"
#include "imaging/GreyPlane.h"
#include "imaging/InterlaceDither.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace quellmoor::cli {

Converter::Converter() : buffers_(std::make_unique<Buffers>()) {}

// An index past the end of the scheme table throws std::out_of_range from at().
imaging::LevelLight Converter::SchemeLight(std::size_t scheme) {
  return imaging::DitherLight(c64::SchemeLevelColours(c64::kColourSchemes.at(scheme)));
}

void Converter::Convert(bitmap::Bitmap picture, imaging::DitherMethod dither, std::size_t scheme) {
  bitmap::Fit(picture, imaging::kPictureWidth, imaging::kPictureHeight);
  kept_ = std::move(picture);
  // Passing the member itself lets the other overload see by its address that the picture is
  // already kept, so no second copy is made.
  Convert(kept_, dither, imaging::Adjustments{}, scheme);  // the same bytes as without adjustments
}

void Converter::Convert(const bitmap::Bitmap& picture, imaging::DitherMethod dither,
                        const imaging::Adjustments& adjustments, std::size_t scheme) {
  dither_ = dither;
  adjustments_ = adjustments;
  // Other dithers may leave an older picture in kept_; that does no harm, because ConvertFor reads
  // it only when dither_ is interlace, and each interlace conversion refreshes it.
  if (dither == imaging::DitherMethod::kInterlace && &picture != &kept_) kept_ = picture;
  Run(picture, scheme);
}

void Converter::Run(const bitmap::Bitmap& picture, std::size_t scheme) {
  imaging::ConvertPlane(picture, dither_, adjustments_, buffers_->plane, SchemeLight(scheme));
  // The fields still show the previous plane, so Preview must render them again.
  buffers_->previewMade = false;
  c64::EncodeMci(buffers_->plane, buffers_->mci);
  convertedFor_ = scheme;
}

// The method is const yet fills the fields on first use, since constness does not reach through
// the unique_ptr. Both fields are rendered, and the even one is returned.
const bitmap::Bitmap& Converter::Preview() const {
  if (!buffers_->previewMade) {
    imaging::RenderPreview(buffers_->plane, buffers_->fields.even, buffers_->fields.odd);
    buffers_->previewMade = true;
  }
  return buffers_->fields.even;
}

// After a conversion for scheme 0, a request for scheme 2 runs again and records 2; a second
// request for 2 does nothing, and going back to 0 runs once more.
void Converter::ConvertFor(std::size_t scheme) {
  // Only the interlace dither's picture depends on the scheme.
  if (dither_ == imaging::DitherMethod::kInterlace && scheme != convertedFor_) Run(kept_, scheme);
}

std::span<const std::uint8_t> Converter::Output(OutputFormat format, std::size_t scheme,
                                                bool pack) {
  // This must come first, because it may replace the MCI image that the cases below read.
  ConvertFor(scheme);
  const imaging::LevelColours levels = c64::SchemeLevelColours(c64::kColourSchemes.at(scheme));
  switch (format) {
    case OutputFormat::kMci:
      return buffers_->mci;
    case OutputFormat::kDrazlace:
      c64::BuildDrazlace(buffers_->mci, levels, buffers_->drazlace);
      if (!pack) return buffers_->drazlace;
      // The packed bytes are stored in a member because the returned span does not own them.
      buffers_->packed = c64::PackDrazlace(buffers_->drazlace);
      return buffers_->packed;
    case OutputFormat::kTruePaint:
      c64::BuildTruePaint(buffers_->mci, levels, buffers_->truePaint);
      return buffers_->truePaint;
    case OutputFormat::kKoala:
      throw std::invalid_argument("the koala format holds a colour picture only");
    case OutputFormat::kPrg:
    case OutputFormat::kD64:
      break;
  }
  // Each call starts from a fresh copy of the initial block, so no earlier scheme's colours carry
  // over.
  c64::ViewerBlock block = c64::kInitialViewerBlock;
  c64::ApplyColourScheme(block, c64::kColourSchemes.at(scheme));
  c64::BuildExecutable(block, buffers_->mci, buffers_->executable);
  return c64::ProgramFileBytes(buffers_->executable);
}

bitmap::Bitmap Converter::ColourPreview(std::size_t scheme, imaging::PaletteId palette, int scale) {
  ConvertFor(scheme);
  if (buffers_->colourPreview.Empty())
    buffers_->colourPreview = bitmap::Bitmap(imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::RenderColourPreview(buffers_->plane,
                               c64::SchemeLevelColours(c64::kColourSchemes.at(scheme)),
                               imaging::PaletteColours(palette), buffers_->colourPreview);
  // The enlarged picture is returned by value, so the shared preview buffer can be drawn over by
  // the next call.
  return bitmap::Enlarged(buffers_->colourPreview, scale);
}

// Writes only the colour picture, leaving the plane, the MCI image and the kept picture as they
// were.
void Converter::ConvertColour(const bitmap::Bitmap& picture,
                              const imaging::Adjustments& adjustments,
                              const imaging::ColourSettings& settings) {
  imaging::ConvertColour(imaging::PrepareColour(picture, adjustments), settings, buffers_->colour);
}

imaging::ColourLayout Converter::ColourLayoutFor(OutputFormat format) {
  switch (format) {
    case OutputFormat::kKoala:
      return c64::kKoalaLayout;
    case OutputFormat::kDrazlace:
      return c64::kDrazlaceLayout;
    case OutputFormat::kTruePaint:
      return c64::kTruePaintLayout;
    case OutputFormat::kPrg:
    case OutputFormat::kD64:
      return c64::kColourProgramLayout;
    case OutputFormat::kMci:
      break;
  }
  throw std::invalid_argument("the " + std::string(FormatName(format)) +
                              " format holds no colour picture");
}

std::span<const std::uint8_t> Converter::ColourOutput(OutputFormat format, bool pack) {
  switch (format) {
    case OutputFormat::kKoala:
      c64::BuildKoala(buffers_->colour, buffers_->koala);
      return buffers_->koala;
    case OutputFormat::kDrazlace:
      // This buffer is also the one Output fills, so a span obtained there for the same format now
      // shows the colour file.
      c64::BuildDrazlace(buffers_->colour, buffers_->drazlace);
      if (!pack) return buffers_->drazlace;
      buffers_->packed = c64::PackDrazlace(buffers_->drazlace);
      return buffers_->packed;
    case OutputFormat::kTruePaint:
      c64::BuildTruePaint(buffers_->colour, buffers_->truePaint);
      return buffers_->truePaint;
    case OutputFormat::kPrg:
    case OutputFormat::kD64:
      // The assignment can free the vector's old storage, which leaves earlier spans of it
      // dangling.
      buffers_->colourProgram = c64::BuildColourProgram(buffers_->colour);
      return buffers_->colourProgram;
    case OutputFormat::kMci:
      break;
  }
  throw std::invalid_argument("the " + std::string(FormatName(format)) +
                              " format holds no colour picture");
}

bitmap::Bitmap Converter::ColourPicturePreview(imaging::PaletteId palette, int scale) {
  if (buffers_->colourPreview.Empty())
    buffers_->colourPreview = bitmap::Bitmap(imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::RenderColourPicture(buffers_->colour, imaging::PaletteColours(palette),
                               buffers_->colourPreview);
  return bitmap::Enlarged(buffers_->colourPreview, scale);
}

}  // namespace quellmoor::cli
