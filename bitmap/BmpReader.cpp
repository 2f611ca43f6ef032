#include "bitmap/BmpReader.h"

namespace quellmoor::bitmap {

Bitmap DecodeBmp(std::span<const std::uint8_t>, const DecodeLimits&) {
  throw BitmapError("Bitmap image is not valid");
}

void LoadFromFile(Bitmap&, const std::string&, const DecodeLimits&) {
  throw BitmapError("Bitmap image is not valid");
}

}  // namespace quellmoor::bitmap
