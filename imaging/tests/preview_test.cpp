/*
 * Checks how a grey plane is drawn into the two preview fields, and that Convert gives the same
 * plane and even field as its steps run by hand. In the even field a pixel is the truncated mean
 * of its own plane byte and the one to its left, with white (255) standing in as the left
 * neighbour of column 0. Each case builds a fresh Preview, so nothing carries over between runs.
 */
#include "imaging/Preview.h"

#include "imaging/Conversion.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace quellmoor::imaging {
namespace {

using bitmap::Bitmap;
using bitmap::Grey;

struct Preview {
  std::unique_ptr<GreyPlane> plane = std::make_unique<GreyPlane>();
  PreviewFields fields;
  // Reads the blue channel alone, which is enough because the preview's pixels are grey.
  std::uint8_t Shown(int x, int y) const { return bitmap::Blue(fields.even.At(x, y)); }
};

TEST(RenderPreview, ColumnFigures) {
  struct Case {
    const char* name;
    std::uint8_t left, right;  // P(x-1, y) and P(x, y) for x = 7; P(0, y) = left
    std::uint8_t column0, columnX;
  };
  // In the first case column 0 is (0 + 255) / 2 = 127 and column 7 is (0 + 192) / 2 = 96.
  const Case cases[] = {
      {"0 then 192", 0, 192, 127, 96},      {"192 everywhere", 192, 192, 223, 192},
      {"0 everywhere", 0, 0, 127, 0},       {"64 then 128", 64, 128, 159, 96},
      {"128 then 128", 128, 128, 191, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preview p;
    p.plane->fill(c.left);
    for (int y = 0; y < 200; ++y) (*p.plane)[y * 320 + 7] = c.right;
    RenderPreview(*p.plane, p.fields.even, p.fields.odd);
    for (int y : {0, 99, 199}) {
      EXPECT_EQ(p.Shown(0, y), c.column0);
      EXPECT_EQ(p.Shown(7, y), c.columnX);
      EXPECT_EQ(p.fields.even.At(7, y), Grey(c.columnX));  // grey pixels, fourth byte 0
    }
  }
}

TEST(RenderPreview, EveryColumnAveragesItsLeftNeighbour) {
  Preview p;
  std::mt19937 random(5);
  const std::uint8_t levels[] = {0, 64, 128, 192};
  for (auto& b : *p.plane) b = levels[random() % 4];
  const GreyPlane before = *p.plane;
  RenderPreview(*p.plane, p.fields.even, p.fields.odd);
  EXPECT_EQ(*p.plane, before);
  for (int y = 0; y < 200; ++y) {
    const std::uint8_t* row = p.plane->data() + y * 320;
    ASSERT_EQ(p.Shown(0, y), (row[0] + 255) / 2);
    ASSERT_EQ(p.fields.odd.At(0, y), bitmap::kWhite);  // the odd field never writes column 0
    for (int x = 1; x < 320; ++x) {
      ASSERT_EQ(p.Shown(x, y), (row[x - 1] + row[x]) / 2) << x << "," << y;
      // The brightest level is 192, so no pixel right of column 0 can exceed (192 + 192) / 2.
      ASSERT_LE(p.Shown(x, y), 192);
    }
  }
}

TEST(Convert, RunsCaptureDitherQuantisePreview) {
  Bitmap picture(320, 200);
  std::mt19937 random(9);
  for (auto& px : picture.Pixels()) px = random() & 0xFFFFFF;
  for (const DitherInfo& info : kDitherMethods) {
    SCOPED_TRACE(std::string(info.name));
    Preview viaConvert;
    Convert(picture, info.method, *viaConvert.plane, viaConvert.fields);

    Preview bySteps;
    CaptureGrey(picture, *bySteps.plane);
    // An entry without a run function sends the grey straight to QuantiseGrey.
    if (info.run) info.run(*bySteps.plane);
    QuantiseGrey(*bySteps.plane);
    RenderPreview(*bySteps.plane, bySteps.fields.even, bySteps.fields.odd);

    EXPECT_EQ(*viaConvert.plane, *bySteps.plane);
    EXPECT_EQ(viaConvert.fields.even, bySteps.fields.even);
  }
}

}  // namespace
}  // namespace quellmoor::imaging
