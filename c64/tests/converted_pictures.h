#pragma once
// Pictures made by the program's own conversions from the shared test pictures, for the reader
// tests: the grey conversion's MCI image and the colour conversion in each layout.

#include "c64/Mci.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/Conversion.h"
#include "picture/PictureReader.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quellmoor::c64::testkit {

struct Converted {
  std::string name;
  std::unique_ptr<MciImage> mci;  // the grey conversion, Floyd-Steinberg
  // The colour conversion in each layout.
  std::unique_ptr<imaging::ColourPicture> single, shared, perFrame, fli, ifli;
};

// Two photos and a drawing of the shared test data; empty when they are not there.
inline std::vector<Converted> ConvertedPictures() {
  const std::filesystem::path data = QUELLMOOR_TESTDATA_DIR;
  std::vector<Converted> pictures;
  for (const char* file : {"photos/chelsea.png", "photos/coffee.png", "pictures/city.png"}) {
    const std::filesystem::path path = data / file;
    if (!std::filesystem::exists(path)) continue;
    const picture::Picture read = picture::ReadPicture(path.string());
    Converted c;
    c.name = file;
    auto plane = std::make_unique<imaging::GreyPlane>();
    imaging::PreviewFields fields;
    imaging::Convert(read.corner, imaging::DitherMethod::kFloydSteinberg, *plane, fields);
    c.mci = std::make_unique<MciImage>();
    EncodeMci(*plane, *c.mci);
    const bitmap::Bitmap framed = imaging::PrepareColour(read.corner, imaging::Adjustments{});
    const auto convert = [&framed](imaging::ColourLayout layout) {
      auto out = std::make_unique<imaging::ColourPicture>();
      imaging::ColourSettings settings;
      settings.layout = layout;
      imaging::ConvertColour(framed, settings, *out);
      return out;
    };
    c.single = convert(imaging::ColourLayout::kSingleFrame);
    c.shared = convert(imaging::ColourLayout::kSharedScreen);
    c.perFrame = convert(imaging::ColourLayout::kScreenPerFrame);
    c.fli = convert(imaging::ColourLayout::kFli);
    c.ifli = convert(imaging::ColourLayout::kIfli);
    pictures.push_back(std::move(c));
  }
  return pictures;
}

}  // namespace quellmoor::c64::testkit
