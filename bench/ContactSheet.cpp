/*
 * Draws labelled pictures side by side on one bitmap, so that they can be compared by eye.
 * ContactSheet sizes the sheet from the number of panels, fills it with the ground colour, then
 * for each panel has Write set the label in the strip at the top and copies the picture below it,
 * enlarged. Write takes its letters from the small built-in font of GlyphOf. The layout rests on
 * the constants below, which must change together with the fixed label offset of 4.
 */
#include "ContactSheet.h"

#include "imaging/GreyPlane.h"

#include <array>
#include <cstdint>

namespace quellmoor::bench {

namespace {

constexpr int kScale = 2;      // each picture pixel is 2 x 2 on the sheet
constexpr int kGap = 8;        // between panels and round the sheet
constexpr int kTextScale = 2;  // each font pixel is 2 x 2
// 14 pixels of text and 8 of margin, 22 in all: labels start at y = 4, which leaves 4 rows free
// below them.
constexpr int kLabelHeight = 7 * kTextScale + 8;
constexpr bitmap::Pixel kGround = bitmap::Rgb(32, 32, 32);
constexpr bitmap::Pixel kInk = bitmap::Rgb(230, 230, 230);

// A 5 x 7 glyph: one row a byte, bit 4 the leftmost column.
using Glyph = std::array<std::uint8_t, 7>;

Glyph GlyphOf(char c) {
  switch (c) {
    case 'a':
      return {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F};
    case 'c':
      return {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E};
    case 'd':
      return {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F};
    case 'e':
      return {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E};
    case 'f':
      return {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08};
    case 'i':
      return {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E};
    case 'k':
      return {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12};
    case 'l':
      return {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E};
    case 'n':
      return {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11};
    case 'o':
      return {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E};
    case 'p':
      return {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10};
    case 'r':
      return {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10};
    case 's':
      return {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E};
    case 't':
      return {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06};
    case 'u':
      return {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D};
    case 'z':
      return {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F};
    case '0':
      return {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E};
    case '1':
      return {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E};
    case '2':
      return {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F};
    case '3':
      return {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E};
    case '4':
      return {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02};
    case '5':
      return {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E};
    case '6':
      return {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E};
    case '7':
      return {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08};
    case '8':
      return {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E};
    case '9':
      return {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C};
    case '.':
      return {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};
    case '-':
      return {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00};
    // A character without a glyph, such as a space or a capital, gets seven empty rows: nothing is
    // drawn, but it still takes its place in the line.
    default:
      return {};
  }
}

void Write(bitmap::Bitmap& sheet, int left, int top, const std::string& text) {
  for (std::size_t n = 0; n < text.size(); ++n) {
    const Glyph glyph = GlyphOf(text[n]);
    for (int row = 0; row < 7; ++row)
      for (int column = 0; column < 5; ++column) {
        if (!(glyph[row] >> (4 - column) & 1)) continue;
        for (int dy = 0; dy < kTextScale; ++dy)
          for (int dx = 0; dx < kTextScale; ++dx) {
            // Each character advances 6 font columns, 5 of glyph and 1 of space, or 12 sheet
            // pixels. Column 2 of the character at n = 3 starts (18 + 2) * 2 = 40 pixels right of
            // `left`.
            const int x = left + (static_cast<int>(n) * 6 + column) * kTextScale + dx;
            // Clips at the right edge of the sheet alone. A label of more than 54 characters runs
            // on into the next panel's label, and `left` and `top` must already lie inside the
            // sheet.
            if (x < sheet.Width()) sheet.Set(x, top + row * kTextScale + dy, kInk);
          }
      }
  }
}

}  // namespace

bitmap::Bitmap ContactSheet(const std::vector<Panel>& panels) {
  constexpr int kPanelWidth = imaging::kPictureWidth * kScale;
  constexpr int kPanelHeight = imaging::kPictureHeight * kScale;
  const int count = static_cast<int>(panels.size());
  // One panel gives 8 + 648 = 656 by 22 + 400 + 8 = 430 pixels, and each further panel adds 648 to
  // the width. An empty list gives a bare strip 8 wide.
  bitmap::Bitmap sheet(kGap + count * (kPanelWidth + kGap), kLabelHeight + kPanelHeight + kGap);
  // Must come before the drawing, which sets just the ink and picture pixels and leaves the ground
  // elsewhere.
  for (auto& p : sheet.Pixels()) p = kGround;
  for (int n = 0; n < count; ++n) {
    const int left = kGap + n * (kPanelWidth + kGap);
    Write(sheet, left, 4, panels[n].label);
    const bitmap::Bitmap& picture = panels[n].picture;
    // A picture of another size, an empty one included, is not drawn, since At would be asked for
    // pixels by the fixed size. Its label and its empty place remain, so the later panels do not
    // move.
    if (picture.Width() != imaging::kPictureWidth || picture.Height() != imaging::kPictureHeight)
      continue;
    // The integer division repeats pixels without blending: x = 0 and 1 read column 0, x = 2 and 3
    // column 1, so the sheet shows the picture's exact colours.
    for (int y = 0; y < kPanelHeight; ++y)
      for (int x = 0; x < kPanelWidth; ++x)
        sheet.Set(left + x, kLabelHeight + y, picture.At(x / kScale, y / kScale));
  }
  return sheet;
}

}  // namespace quellmoor::bench
