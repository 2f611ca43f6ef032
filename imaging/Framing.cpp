#include "imaging/Framing.h"

#include "imaging/GreyPlane.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stb_image_resize.h>
#include <stdexcept>
#include <vector>

namespace quellmoor::imaging {

namespace {

constexpr double kPalSubcarrierMHz = 4.43361875;
constexpr double kNtscSubcarrierMHz = 315.0 / 88.0;  // 3.579545...
constexpr double kPalDotClockMHz = kPalSubcarrierMHz * 16 / 9;
constexpr double kNtscDotClockMHz = kNtscSubcarrierMHz * 16 / 7;
constexpr double kPalSquareRateMHz = 14.75;
constexpr double kNtscSquareRateMHz = 135.0 / 11.0;

// The gravity's side as a fraction of the overhang cut from the left and from the top.
struct Anchor {
  double x, y;
};
Anchor AnchorOf(Gravity gravity) {
  switch (gravity) {
    case Gravity::kNorth:
      return {0.5, 0.0};
    case Gravity::kSouth:
      return {0.5, 1.0};
    case Gravity::kEast:
      return {1.0, 0.5};
    case Gravity::kWest:
      return {0.0, 0.5};
    case Gravity::kNorthEast:
      return {1.0, 0.0};
    case Gravity::kNorthWest:
      return {0.0, 0.0};
    case Gravity::kSouthEast:
      return {1.0, 1.0};
    case Gravity::kSouthWest:
      return {0.0, 1.0};
    case Gravity::kCentre:
      break;
  }
  return {0.5, 0.5};
}

bitmap::Bitmap Filled(bitmap::Pixel colour, int width = kPictureWidth) {
  bitmap::Bitmap screen(width, kPictureHeight);
  std::fill(screen.Pixels().begin(), screen.Pixels().end(), colour & 0x00FFFFFFu);
  return screen;
}

// stb_image_resize filters every channel it is given, and a pixel's fourth byte holds no colour:
// the colours go through it as three channels, a quarter less work than four. Each channel is
// filtered on its own, so the colours come out as they would with the fourth byte alongside.
std::vector<unsigned char> ThreeChannels(const bitmap::Bitmap& picture) {
  std::vector<unsigned char> rgb(picture.Pixels().size() * 3);
  unsigned char* to = rgb.data();
  for (const bitmap::Pixel p : picture.Pixels()) {
    *to++ = static_cast<unsigned char>(p);
    *to++ = static_cast<unsigned char>(p >> 8);
    *to++ = static_cast<unsigned char>(p >> 16);
  }
  return rgb;
}

// Three-channel rows of `width` pixels back into pixels (the fourth byte 0), `stride` apart.
void FourChannels(const std::vector<unsigned char>& rgb, int width, int height,
                  bitmap::Pixel* target, int stride) {
  const unsigned char* from = rgb.data();
  for (int y = 0; y < height; ++y, from += std::size_t{3} * width) {
    bitmap::Pixel* row = target + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      row[x] = bitmap::Pixel{from[3 * x]} | bitmap::Pixel{from[3 * x + 1]} << 8 |
               bitmap::Pixel{from[3 * x + 2]} << 16;
  }
}

}  // namespace

double PixelWidthOverHeight(PixelAspect aspect) {
  switch (aspect) {
    case PixelAspect::kPal:
      return kPalSquareRateMHz / kPalDotClockMHz / 2;
    case PixelAspect::kNtsc:
      return kNtscSquareRateMHz / kNtscDotClockMHz / 2;
    case PixelAspect::kSquare:
      break;
  }
  return 1.0;
}

namespace {

// Place() on a screen `screenWidth` pixels wide.
Placement PlaceOn(int width, int height, const Adjustments& adjustments, int screenWidth) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("Place: empty picture");
  Placement p;
  const double w = width;
  const double h = height;
  p.sourceWidth = w;
  p.sourceHeight = h;
  p.screenWidth = screenWidth;
  p.screenHeight = kPictureHeight;
  if (adjustments.framing == Framing::kStretch || adjustments.framing == Framing::kNone) return p;

  // Screen pixels are `aspect` wide and 1 tall; the screen is 320 * aspect x 200 of those units,
  // and `scale` is units per picture pixel.
  const double aspect = PixelWidthOverHeight(adjustments.aspect);
  const double across = screenWidth * aspect / w;
  const double down = kPictureHeight / h;
  if (adjustments.framing == Framing::kFit) {
    const double scale = std::min(across, down);
    p.screenWidth = std::clamp(static_cast<int>(std::lround(w * scale / aspect)), 1, screenWidth);
    p.screenHeight = std::clamp(static_cast<int>(std::lround(h * scale)), 1, kPictureHeight);
    p.screenX = (screenWidth - p.screenWidth) / 2;
    p.screenY = (kPictureHeight - p.screenHeight) / 2;
    return p;
  }
  const double scale = std::max(across, down);
  p.sourceWidth = std::min(w, screenWidth * aspect / scale);
  p.sourceHeight = std::min(h, kPictureHeight / scale);
  const Anchor anchor = AnchorOf(adjustments.gravity);
  p.sourceX = (w - p.sourceWidth) * anchor.x;
  p.sourceY = (h - p.sourceHeight) * anchor.y;
  return p;
}

}  // namespace

Placement Place(int width, int height, const Adjustments& adjustments) {
  return PlaceOn(width, height, adjustments, kPictureWidth);
}

namespace {

// FillResampledSize() for a screen `screenWidth` pixels wide.
FillSize FillSizeOn(int width, int height, PixelAspect aspect, int screenWidth) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("FillResampledSize: empty picture");
  // As Place: `scale` square units per picture pixel, a screen pixel `pixel` units wide.
  const double pixel = PixelWidthOverHeight(aspect);
  const double scale = std::max(screenWidth * pixel / width, double{kPictureHeight} / height);
  return {std::max(screenWidth, static_cast<int>(std::lround(width * scale / pixel))),
          std::max(kPictureHeight, static_cast<int>(std::lround(height * scale)))};
}

}  // namespace

FillSize FillResampledSize(int width, int height, PixelAspect aspect) {
  return FillSizeOn(width, height, aspect, kPictureWidth);
}

namespace {

// Where the 320 x 200 part `gravity` keeps starts in a picture resampled to `size`.
struct Corner {
  int x, y;
};
Corner CropCorner(FillSize size, Gravity gravity, int screenWidth = kPictureWidth) {
  const Anchor anchor = AnchorOf(gravity);
  return {static_cast<int>(std::lround((size.width - screenWidth) * anchor.x)),
          static_cast<int>(std::lround((size.height - kPictureHeight) * anchor.y))};
}

// The part of `picture` resampled to `size` whose top-left corner is `corner`, `out` wide and
// tall, into `target` (whose rows are `stride` pixels apart). stb_image_resize works out each
// output pixel from its own position (the shift adds a whole number of pixels, exactly), so a
// part is the same bytes as that part of the whole.
void ResampleFillPart(const bitmap::Bitmap& picture, FillSize size, Corner corner, int outWidth,
                      int outHeight, bitmap::Pixel* target, int stride) {
  const stbir_filter across =
      picture.Width() > size.width ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CATMULLROM;
  const stbir_filter down =
      picture.Height() > size.height ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CATMULLROM;
  const std::vector<unsigned char> in = ThreeChannels(picture);
  std::vector<unsigned char> out(std::size_t{3} * outWidth * outHeight);
  const int ok = stbir_resize_subpixel(
      in.data(), picture.Width(), picture.Height(), picture.Width() * 3, out.data(), outWidth,
      outHeight, outWidth * 3, STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
      STBIR_EDGE_CLAMP, across, down, STBIR_COLORSPACE_SRGB, nullptr,
      static_cast<float>(static_cast<double>(size.width) / picture.Width()),
      static_cast<float>(static_cast<double>(size.height) / picture.Height()),
      static_cast<float>(corner.x), static_cast<float>(corner.y));
  if (ok == 0) throw std::bad_alloc();
  FourChannels(out, outWidth, outHeight, target, stride);
}

}  // namespace

bitmap::Bitmap FillResampled(const bitmap::Bitmap& picture, PixelAspect aspect) {
  const FillSize size = FillResampledSize(picture.Width(), picture.Height(), aspect);
  bitmap::Bitmap resampled(size.width, size.height);
  ResampleFillPart(picture, size, {0, 0}, size.width, size.height, resampled.ScanLine(0),
                   size.width);
  return resampled;
}

bitmap::Bitmap CropFill(const bitmap::Bitmap& resampled, Gravity gravity) {
  const Corner corner = CropCorner({resampled.Width(), resampled.Height()}, gravity);
  bitmap::Bitmap screen(kPictureWidth, kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y) {
    const bitmap::Pixel* from = resampled.ScanLine(corner.y + y) + corner.x;
    std::copy(from, from + kPictureWidth, screen.ScanLine(y));
  }
  return screen;
}

namespace {

// Frame() but kNone onto a screen `screenWidth` pixels wide.
bitmap::Bitmap FrameOn(const bitmap::Bitmap& picture, const Adjustments& adjustments,
                       int screenWidth) {
  bitmap::Bitmap screen = Filled(adjustments.pad, screenWidth);
  if (picture.Empty()) return screen;
  if (adjustments.framing == Framing::kFill) {
    const FillSize size =
        FillSizeOn(picture.Width(), picture.Height(), adjustments.aspect, screenWidth);
    ResampleFillPart(picture, size, CropCorner(size, adjustments.gravity, screenWidth), screenWidth,
                     kPictureHeight, screen.ScanLine(0), screenWidth);
    return screen;
  }
  const Placement p = PlaceOn(picture.Width(), picture.Height(), adjustments, screenWidth);

  const stbir_filter across =
      p.sourceWidth > p.screenWidth ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CATMULLROM;
  const stbir_filter down =
      p.sourceHeight > p.screenHeight ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CATMULLROM;
  const double w = picture.Width();
  const double h = picture.Height();
  const std::vector<unsigned char> in = ThreeChannels(picture);
  std::vector<unsigned char> out(std::size_t{3} * p.screenWidth * p.screenHeight);
  const int ok = stbir_resize_region(
      in.data(), picture.Width(), picture.Height(), picture.Width() * 3, out.data(), p.screenWidth,
      p.screenHeight, p.screenWidth * 3, STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0,
      STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, across, down, STBIR_COLORSPACE_SRGB, nullptr,
      static_cast<float>(p.sourceX / w), static_cast<float>(p.sourceY / h),
      static_cast<float>((p.sourceX + p.sourceWidth) / w),
      static_cast<float>((p.sourceY + p.sourceHeight) / h));
  if (ok == 0) throw std::bad_alloc();
  FourChannels(out, p.screenWidth, p.screenHeight, screen.ScanLine(p.screenY) + p.screenX,
               screenWidth);
  return screen;
}

}  // namespace

bitmap::Bitmap Frame(const bitmap::Bitmap& picture, const Adjustments& adjustments) {
  if (adjustments.framing == Framing::kNone) {
    bitmap::Bitmap screen = picture;
    bitmap::Fit(screen, kPictureWidth, kPictureHeight);
    return screen;
  }
  return FrameOn(picture, adjustments, kPictureWidth);
}

bitmap::Bitmap FrameFrom(const bitmap::Bitmap& picture, const Adjustments& adjustments,
                         int firstColumn) {
  if (firstColumn < 0 || firstColumn >= kPictureWidth)
    throw std::invalid_argument("FrameFrom: no column of the screen");
  if (adjustments.framing == Framing::kNone || firstColumn == 0) return Frame(picture, adjustments);
  const bitmap::Bitmap seen = FrameOn(picture, adjustments, kPictureWidth - firstColumn);
  bitmap::Bitmap screen = Filled(adjustments.pad);
  for (int y = 0; y < kPictureHeight; ++y)
    std::copy(seen.ScanLine(y), seen.ScanLine(y) + seen.Width(), screen.ScanLine(y) + firstColumn);
  return screen;
}

}  // namespace quellmoor::imaging
