#include "conversion/Conversion.h"

#include "imaging/ColourPreview.h"
#include "imaging/Framing.h"
#include "imaging/InterlaceDither.h"
#include "imaging/Preview.h"

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "conversion/Moves.h"

namespace quellmoor::conversion {

namespace {

// The settings that frame the picture.
auto FramingOf(const imaging::Adjustments& a) {
  return std::tuple(a.framing, a.gravity, a.pad, a.aspect);
}

// The settings that work on the framed picture: the grey rule and the tone.
imaging::Adjustments ToneOf(const imaging::Adjustments& adjustments) {
  const imaging::Adjustments none;
  imaging::Adjustments tone = adjustments;
  tone.framing = none.framing;
  tone.gravity = none.gravity;
  tone.pad = none.pad;
  tone.aspect = none.aspect;
  return tone;
}

// The settings the colour conversion's picture depends on: all but the grey rule.
imaging::Adjustments WithoutGreyRule(imaging::Adjustments adjustments) {
  adjustments.grey = imaging::Adjustments{}.grey;
  return adjustments;
}

// Fill's pictures resampled larger than this are not kept: framed again for each change.
constexpr std::int64_t kMostFillPixels = std::int64_t{1} << 22;

struct GreyKey {
  imaging::Adjustments adjustments;
  imaging::DitherMethod dither;
  std::size_t lightScheme;  // the scheme whose light the dither works for
  bool operator==(const GreyKey&) const = default;
};

struct ColourKey {
  imaging::Adjustments adjustments;  // without the grey rule
  imaging::ColourSettings settings;
  bool operator==(const ColourKey&) const = default;
};

}  // namespace

struct Conversion::Cache {
  bitmap::Bitmap corner;
  bitmap::Bitmap whole;
  std::string wholeFailure;

  std::optional<imaging::Adjustments> framedFor;
  bitmap::Bitmap framed;
  bool framedIsCorner = false;  // the framed picture is the corner itself
  // For fill: the whole picture resampled to cover the screen on fillAspect's pixels
  // (imaging::FillResampled), so that a change of gravity only crops it; else empty.
  bitmap::Bitmap fillResampled;
  imaging::PixelAspect fillAspect = imaging::PixelAspect::kPal;

  std::optional<GreyKey> planeFor;
  imaging::GreyPlane plane{};
  imaging::PreviewFields fields;  // white until the first conversion's are asked for
  bool fieldsMade = true;         // the fields show the plane
  c64::MciImage mci{};
  bool mciMade = false;

  std::optional<imaging::Adjustments> preparedFor;
  bitmap::Bitmap prepared;
  std::optional<ColourKey> colourFor;
  imaging::ColourPicture colour;
  std::optional<ColourKey> otherFor;  // a file's layout other than the settings'
  imaging::ColourPicture other;
  // The FLI layouts' picture: framed to the screen columns they show, then its tone.
  std::optional<imaging::Adjustments> seenPreparedFor;
  bitmap::Bitmap seenPrepared;

  // For a C64 picture: the palette `corner` (what the screen shows of it) was drawn in.
  std::optional<imaging::PaletteId> screenPalette;

  bitmap::Bitmap view{imaging::kPictureWidth, imaging::kPictureHeight};
  std::vector<std::uint8_t> bytes;
};

Conversion::Conversion() : cache_(std::make_unique<Cache>()) {}
Conversion::~Conversion() = default;

void Conversion::SetPicture(bitmap::Bitmap corner, bitmap::Bitmap whole, std::string wholeFailure) {
  Clear();
  cache_->corner = std::move(corner);
  cache_->whole = std::move(whole);
  cache_->wholeFailure = std::move(wholeFailure);
  loaded_ = true;
}

void Conversion::SetC64Picture(std::unique_ptr<c64::C64PictureFile> file) {
  if (!file) throw std::invalid_argument("no C64 picture");
  Clear();
  c64_ = std::move(file);
  loaded_ = true;
}

// A C64 picture is converted again from what the screen shows of it, in the settings' palette:
// drawn when first needed and again when the palette changed, which makes everything anew.
void Conversion::ScreenForPalette() {
  Cache& c = *cache_;
  const imaging::PaletteId palette = settings_.colourSettings.palette;
  if (!c64_ || c.screenPalette == palette) return;
  c.framedFor.reset();
  c.fillResampled = {};
  c.planeFor.reset();
  c.mciMade = false;
  c.preparedFor.reset();
  c.colourFor.reset();
  c.otherFor.reset();
  c.seenPreparedFor.reset();
  c.corner = bitmap::Bitmap(imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::RenderColourPicture(c64_->picture, imaging::PaletteColours(palette), c.corner);
  c.whole = c.corner;
  c.screenPalette = palette;
}

void Conversion::Clear() {
  loaded_ = false;
  c64_.reset();
  Cache& c = *cache_;
  c.screenPalette.reset();
  c.corner = {};
  c.whole = {};
  c.wholeFailure.clear();
  c.framedFor.reset();
  c.fillResampled = {};
  c.planeFor.reset();
  c.mciMade = false;
  c.preparedFor.reset();
  c.colourFor.reset();
  c.otherFor.reset();
  c.seenPreparedFor.reset();
}

const bitmap::Bitmap& Conversion::Source() const {
  if (!loaded_) throw std::logic_error("no picture");
  if (settings_.adjustments.framing == imaging::Framing::kNone) return cache_->corner;
  if (!cache_->wholeFailure.empty()) throw std::runtime_error(cache_->wholeFailure);
  return cache_->whole;
}

const bitmap::Bitmap& Conversion::Framed() {
  ScreenForPalette();
  Cache& c = *cache_;
  const imaging::Adjustments& adjustments = settings_.adjustments;
  if (c.framedFor && FramingOf(*c.framedFor) == FramingOf(adjustments))
    return c.framedIsCorner ? c.corner : c.framed;
  const bitmap::Bitmap& source = Source();
  const std::optional<imaging::Adjustments> before = c.framedFor;
  c.framedFor.reset();
  // A corner of the screen's size is its own framing: not copied (a batch's every picture).
  c.framedIsCorner = adjustments.framing == imaging::Framing::kNone &&
                     source.Width() == imaging::kPictureWidth &&
                     source.Height() == imaging::kPictureHeight;
  if (c.framedIsCorner) {
    c.framed = {};
    c.fillResampled = {};
    c.framedFor = adjustments;
    return c.corner;
  }
  const bool fill = adjustments.framing == imaging::Framing::kFill && !source.Empty();
  const bool keptFits = fill && !c.fillResampled.Empty() && c.fillAspect == adjustments.aspect;
  // Fill framed again on the same pixels: the gravity changed, as it does in the window and the
  // page, so the whole resampled picture is kept from now on and each gravity is a crop of it.
  const bool gravityChanged = fill && before && before->framing == imaging::Framing::kFill &&
                              before->aspect == adjustments.aspect;
  if (!keptFits) c.fillResampled = {};
  if (!keptFits && gravityChanged) {
    const imaging::FillSize size =
        imaging::FillResampledSize(source.Width(), source.Height(), adjustments.aspect);
    if (std::int64_t{size.width} * size.height <= kMostFillPixels) {
      c.fillResampled = imaging::FillResampled(source, adjustments.aspect);
      c.fillAspect = adjustments.aspect;
    }
  }
  // Otherwise only the part kept is resampled (imaging::Frame), as a batch needs.
  c.framed = c.fillResampled.Empty() ? imaging::Frame(source, adjustments)
                                     : imaging::CropFill(c.fillResampled, adjustments.gravity);
  c.framedFor = adjustments;
  return c.framed;
}

const imaging::GreyPlane& Conversion::Plane() {
  ScreenForPalette();
  Cache& c = *cache_;
  // Only the interlace dither works for the scheme's light.
  const GreyKey key{
      settings_.adjustments, settings_.dither,
      settings_.dither == imaging::DitherMethod::kInterlace ? settings_.scheme : c64::kGreyscale};
  if (c.planeFor && *c.planeFor == key) return c.plane;
  const bitmap::Bitmap& framed = Framed();
  c.planeFor.reset();
  c.fieldsMade = false;
  c.mciMade = false;
  imaging::ConvertPlane(
      framed, settings_.dither, ToneOf(settings_.adjustments), c.plane,
      imaging::DitherLight(c64::SchemeLevelColours(c64::kColourSchemes.at(key.lightScheme))));
  c.planeFor = key;
  return c.plane;
}

const imaging::PreviewFields& Conversion::Fields() {
  Cache& c = *cache_;
  Plane();
  if (!c.fieldsMade) {
    imaging::RenderPreview(c.plane, c.fields.even, c.fields.odd);
    c.fieldsMade = true;
  }
  return c.fields;
}

const c64::MciImage& Conversion::Mci() {
  Cache& c = *cache_;
  Plane();
  if (!c.mciMade) {
    c64::EncodeMci(c.plane, c.mci);
    c.mciMade = true;
  }
  return c.mci;
}

const bitmap::Bitmap& Conversion::Prepared() {
  return PreparedFor(settings_.colourSettings.layout);
}

const bitmap::Bitmap& Conversion::PreparedWhole() {
  ScreenForPalette();
  Cache& c = *cache_;
  const imaging::Adjustments key = WithoutGreyRule(settings_.adjustments);
  if (c.preparedFor && *c.preparedFor == key) return c.prepared;
  const bitmap::Bitmap& framed = Framed();
  c.preparedFor.reset();
  c.prepared = imaging::PrepareColour(framed, ToneOf(key));
  c.preparedFor = key;
  return c.prepared;
}

// The FLI layouts show no picture in screen columns 0..kFliBugColumns-1: their picture is framed
// to the columns after them (kNone leaves it where it is, as Prepared() has it).
const bitmap::Bitmap& Conversion::PreparedFor(imaging::ColourLayout layout) {
  if (!imaging::IsFli(layout) || settings_.adjustments.framing == imaging::Framing::kNone)
    return PreparedWhole();
  ScreenForPalette();
  Cache& c = *cache_;
  const imaging::Adjustments key = WithoutGreyRule(settings_.adjustments);
  if (c.seenPreparedFor && *c.seenPreparedFor == key) return c.seenPrepared;
  c.seenPreparedFor.reset();
  c.seenPrepared = imaging::PrepareColour(
      imaging::FrameFrom(Source(), settings_.adjustments, imaging::kFliBugColumns), ToneOf(key));
  c.seenPreparedFor = key;
  return c.seenPrepared;
}

const imaging::ColourPicture& Conversion::ColourIn(imaging::ColourLayout layout) {
  ScreenForPalette();
  Cache& c = *cache_;
  ColourKey key{WithoutGreyRule(settings_.adjustments), settings_.colourSettings};
  key.settings.dither = settings_.dither;
  key.settings.layout = layout;
  const bool own = layout == settings_.colourSettings.layout;
  std::optional<ColourKey>& madeFor = own ? c.colourFor : c.otherFor;
  imaging::ColourPicture& picture = own ? c.colour : c.other;
  if (madeFor && *madeFor == key) return picture;
  const bitmap::Bitmap& prepared = PreparedFor(layout);
  madeFor.reset();
  imaging::ConvertColour(prepared, key.settings, picture);
  madeFor = key;
  return picture;
}

const imaging::ColourPicture& Conversion::Colour() {
  return ColourIn(settings_.colourSettings.layout);
}

const bitmap::Bitmap& Conversion::ColourView(imaging::PaletteId palette) {
  Cache& c = *cache_;
  if (c64_)
    imaging::RenderColourPicture(c64_->picture, imaging::PaletteColours(palette), c.view);
  else if (settings_.colour)
    imaging::RenderColourPicture(Colour(), imaging::PaletteColours(palette), c.view);
  else
    imaging::RenderColourPreview(Plane(),
                                 c64::SchemeLevelColours(c64::kColourSchemes.at(settings_.scheme)),
                                 imaging::PaletteColours(palette), c.view);
  return c.view;
}

namespace {

void RefuseScreen(const FormatInfo& info) {
  if (info.screen)
    throw std::invalid_argument("the " + std::string(info.name) +
                                " format is the screen's picture: conversion::FileBytes writes it");
}

}  // namespace

std::span<const std::uint8_t> Conversion::Bytes(Format format, const FileOptions& options) {
  RefuseScreen(Info(format));
  if (c64_ && KeepsFrames(MoveOf(*c64_, format))) return ExactBytes(Info(format), options);
  return settings_.colour ? ColourBytes(format, options) : GreyBytes(format, options);
}

// The C64 picture's own frames and colours as `info`'s file: a grey picture through the grey
// writer in its own scheme, where it has one (the raw MCI image needs none), else through the
// colour writer.
std::span<const std::uint8_t> Conversion::ExactBytes(const FormatInfo& info,
                                                     const FileOptions& options) {
  const c64::C64PictureFile& file = *c64_;
  if (file.mci && file.grey && info.grey != nullptr) {
    const std::optional<std::size_t> scheme = file.grey->Scheme();
    if (scheme || info.format == Format::kMci) {
      cache_->bytes = info.grey(*file.mci, scheme.value_or(c64::kGreyscale), options);
      return cache_->bytes;
    }
  }
  cache_->bytes = info.colour(file.picture, options);
  return cache_->bytes;
}

std::span<const std::uint8_t> Conversion::GreyBytes(Format format, const FileOptions& options) {
  const FormatInfo& info = Info(format);
  RefuseScreen(info);
  if (info.grey == nullptr)
    throw std::invalid_argument("the " + std::string(info.name) +
                                " format holds a colour picture only");
  cache_->bytes = info.grey(Mci(), settings_.scheme, options);
  return cache_->bytes;
}

std::span<const std::uint8_t> Conversion::ColourBytes(Format format, const FileOptions& options) {
  const FormatInfo& info = Info(format);
  RefuseScreen(info);
  if (info.colour == nullptr)
    throw std::invalid_argument("the " + std::string(info.name) +
                                " format holds no colour picture");
  cache_->bytes = info.colour(ColourIn(info.layout), options);
  return cache_->bytes;
}

std::span<const std::uint8_t> Conversion::Program() { return Bytes(Format::kPrg); }

}  // namespace quellmoor::conversion
