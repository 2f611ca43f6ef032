#include "cli/Converter.h"

#include "c64/Viewer.h"
#include "imaging/ColourPreview.h"
#include "imaging/GreyPlane.h"

#include <utility>

namespace quellmoor::cli {

Converter::Converter() : buffers_(std::make_unique<Buffers>()) {}

void Converter::Convert(bitmap::Bitmap picture, imaging::DitherMethod dither) {
  bitmap::Fit(picture, imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::Convert(picture, dither, buffers_->plane, buffers_->fields);
  c64::EncodeMci(buffers_->plane, buffers_->mci);
}

void Converter::Convert(const bitmap::Bitmap& picture, imaging::DitherMethod dither,
                        const imaging::Adjustments& adjustments) {
  imaging::Convert(picture, dither, adjustments, buffers_->plane, buffers_->fields);
  c64::EncodeMci(buffers_->plane, buffers_->mci);
}

std::span<const std::uint8_t> Converter::Output(OutputFormat format, std::size_t scheme,
                                                bool pack) {
  const imaging::LevelColours levels = c64::SchemeLevelColours(c64::kColourSchemes.at(scheme));
  switch (format) {
    case OutputFormat::kMci:
      return buffers_->mci;
    case OutputFormat::kDrazlace:
      c64::BuildDrazlace(buffers_->mci, levels, buffers_->drazlace);
      if (!pack) return buffers_->drazlace;
      buffers_->packed = c64::PackDrazlace(buffers_->drazlace);
      return buffers_->packed;
    case OutputFormat::kTruePaint:
      c64::BuildTruePaint(buffers_->mci, levels, buffers_->truePaint);
      return buffers_->truePaint;
    case OutputFormat::kPrg:
    case OutputFormat::kD64:
      break;
  }
  c64::ViewerBlock block = c64::kInitialViewerBlock;
  c64::ApplyColourScheme(block, c64::kColourSchemes.at(scheme));
  c64::BuildExecutable(block, buffers_->mci, buffers_->executable);
  return c64::ProgramFileBytes(buffers_->executable);
}

bitmap::Bitmap Converter::ColourPreview(std::size_t scheme, imaging::PaletteId palette, int scale) {
  imaging::RenderColourPreview(buffers_->plane,
                               c64::SchemeLevelColours(c64::kColourSchemes.at(scheme)),
                               imaging::PaletteColours(palette), buffers_->colourPreview);
  return bitmap::Enlarged(buffers_->colourPreview, scale);
}

}  // namespace quellmoor::cli
