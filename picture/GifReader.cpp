// GIF through giflib: the first frame, line by line into a Gather.

#include "picture/Decode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <gif_lib.h>
#include <memory>
#include <vector>

namespace quellmoor::picture {

namespace {

constexpr int kGraphicsControl = GRAPHICS_EXT_FUNC_CODE;

int ReadFromFile(GifFileType* gif, GifByteType* data, int length) {
  auto* file = static_cast<std::FILE*>(gif->UserData);
  return static_cast<int>(std::fread(data, 1, static_cast<std::size_t>(length), file));
}

PictureError Invalid(int code) {
  const char* reason = GifErrorString(code);
  return PictureError(std::string("GIF image is not valid: ") +
                      (reason != nullptr ? reason : "unknown error"));
}

struct CloseGif {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// The rows of an interlaced frame in the order they are stored: every 8th from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1.
std::vector<int> StoredRowOrder(int height, bool interlaced) {
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  constexpr int kStart[4] = {0, 4, 2, 1};
  constexpr int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
  return order;
}

}  // namespace

Picture DecodeGif(std::FILE* file, const ReadOptions& options) {
  int error = 0;
  std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(file, ReadFromFile, &error));
  if (gif == nullptr) throw Invalid(error);

  int transparent = -1;  // from the graphics control extension before the frame
  for (;;) {
    detail::CheckStop(options);
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) throw Invalid(gif->Error);
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record == TERMINATE_RECORD_TYPE)
      throw PictureError("GIF image is not valid: it holds no picture");
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) throw Invalid(gif->Error);
    if (code == kGraphicsControl && block != nullptr && block[0] >= 4)
      transparent = (block[1] & 1) ? block[4] : -1;
    while (block != nullptr)
      if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) throw Invalid(gif->Error);
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) throw Invalid(gif->Error);

  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr) throw Invalid(D_GIF_ERR_NO_COLOR_MAP);
  if (frame.Width <= 0 || frame.Height <= 0)
    throw PictureError("GIF image is not valid: an empty frame");
  // The logical screen, or the frame's own extent where the screen gives no size.
  const int width = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
  const int height = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
  if (std::uint64_t(width) * std::uint64_t(height) > options.limits.maxPixels)
    throw detail::TooLarge("GIF", std::uint64_t(width), std::uint64_t(height));
  // The frame too, though little of it may lie on the screen: it is decoded all the same.
  if (std::uint64_t(frame.Width) * std::uint64_t(frame.Height) > options.limits.maxPixels)
    throw detail::TooLarge("GIF", std::uint64_t(frame.Width), std::uint64_t(frame.Height));

  std::array<bitmap::Pixel, 256> colours;
  colours.fill(bitmap::kBlack);  // indices beyond the colour map
  for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
    colours[i] = bitmap::Rgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
  if (transparent >= 0) colours[transparent] = bitmap::kWhite;

  detail::Gather gather = detail::PlainGather(width, height, options);
  const int needed = gather.RowsNeeded();
  std::vector<bitmap::Pixel> row(static_cast<std::size_t>(width), bitmap::kWhite);
  // Screen rows the frame does not reach are white.
  for (int y = 0; y < std::min(needed, frame.Top); ++y) gather.Row(y, row.data());
  for (int y = frame.Top + frame.Height; y < needed; ++y) gather.Row(y, row.data());

  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  const int left = std::min(frame.Left, width);
  const int right = std::min(frame.Left + frame.Width, width);  // the frame's columns on screen
  const std::vector<int> order = StoredRowOrder(frame.Height, frame.Interlace);
  // The frame is read only as far as its last stored line on a needed screen row: for a frame
  // stored row after row, the last needed row; for an interlaced one, that row's place in the
  // last pass holding a needed row. The corner needs its own rows; the reduced whole needs every
  // row of the screen (each is part of an average), but never the frame's rows below the screen.
  const int rowsNeeded = std::clamp(needed - frame.Top, 0, frame.Height);
  int lastRead = 0;
  for (int i = 0; i < frame.Height; ++i)
    if (order[static_cast<std::size_t>(i)] < rowsNeeded) lastRead = i + 1;
  for (int i = 0; i < lastRead; ++i) {
    detail::CheckStop(options);
    if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) throw Invalid(gif->Error);
    const int y = frame.Top + order[static_cast<std::size_t>(i)];
    if (y >= needed) continue;
    for (int x = left; x < right; ++x)
      row[x] = colours[line[static_cast<std::size_t>(x - frame.Left)]];
    gather.Row(y, row.data());
  }
  return detail::Collect(gather, width, height);
}

}  // namespace quellmoor::picture
