#include "cli/Converter.h"

#include "c64/Viewer.h"
#include "imaging/GreyPlane.h"

#include <utility>

namespace quellmoor::cli {

Converter::Converter() : buffers_(std::make_unique<Buffers>()) {}

void Converter::Convert(bitmap::Bitmap picture, imaging::DitherMethod dither) {
  bitmap::Fit(picture, imaging::kPictureWidth, imaging::kPictureHeight);
  imaging::Convert(picture, dither, buffers_->plane, buffers_->fields);
  c64::EncodeMci(buffers_->plane, buffers_->mci);
}

std::span<const std::uint8_t> Converter::Output(OutputFormat format, std::size_t scheme) {
  if (format == OutputFormat::kMci) return buffers_->mci;
  c64::ViewerBlock block = c64::kInitialViewerBlock;
  c64::ApplyColourScheme(block, c64::kColourSchemes.at(scheme));
  c64::BuildExecutable(block, buffers_->mci, buffers_->executable);
  return c64::ProgramFileBytes(buffers_->executable);
}

}  // namespace quellmoor::cli
