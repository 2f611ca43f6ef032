// The search over both frames.
//
// It starts from a whole picture (the two-frame dither's, see CellChoice.h) and improves it pixel
// by pixel: each multicolor pixel of either frame, in turn, takes whichever of
// its cell's four colours lowers the price of the picture as a whole, the other frame's pixels
// fixed, a few rounds. The price has four parts, each a sum over the
// screen of a filtered difference squared:
//
//   - the colour error: what the screen shows (the linear mean of the two frames) against the
//     picture, in linear light, weighed more in the dark (where the eye tells steps of light
//     apart more finely) and blurred a little (the eye sees a blend of neighbours, not pixels);
//   - the seen flicker: the two frames' difference of light blurred by the seen-flicker kernel,
//     so that steps in opposite phase in neighbouring pixels largely cancel (the eye does not
//     resolve them at 25 Hz) while a step over an area pays in full;
//   - the streak: the light of the screen against the picture's, in L*, blurred along the rows
//     and differenced from row to row: a line along a row that the picture does not hold;
//   - at the calmest level, each screen pixel's own step between the frames.
//
// A filtered difference squared, |K * e|^2, changes by 2 d (C * e)(p) + d^2 C(0) when e changes
// by d at p, C the autocorrelation of K: so each price keeps C * e for every screen pixel, a
// move is judged from a few of them, and only a move made updates them over C's reach.

#include "imaging/colour/FrameSearch.h"

#include "imaging/SeenFlicker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quellmoor::imaging::colour {

namespace {

// What the search weighs, checked on the whole corpus.
struct SearchTuning {
  float colourSigma = 0.7f;  // the colour error's blur, in screen pixels
  // The darkest light (per linear channel) at which the colour error's units are taken: below
  // it Oklab's steps grow without bound.
  float darkFloor = 0.01f;
  // Oklab's a and b against its L: a little more, as the measure of colour weighs hue more than
  // Oklab's distance does in pale and soft colours.
  float chroma = 1.5f;
  int passes = 3;  // rounds of every pixel
};

constexpr int kColourReach = 3;  // taps each way of the colour error's autocorrelation
constexpr int kStreakReach = 8;  // taps along the row of the streak's autocorrelation

// A symmetric kernel, taps 0..reach (tap -i is tap i).
template <int kReach>
struct Taps {
  std::array<float, kReach + 1> v{};
  float operator[](int i) const { return v[static_cast<std::size_t>(std::abs(i))]; }
};

// The autocorrelation of the symmetric kernel `g` (2 cut + 1 taps).
template <int kReach>
Taps<kReach> AutoCorrelation(const std::vector<float>& g) {
  const int cut = static_cast<int>(g.size() / 2);
  Taps<kReach> c;
  for (int d = 0; d <= kReach; ++d)
    for (int i = -cut; i <= cut; ++i)
      if (std::abs(i + d) <= cut) c.v[d] += g[i + cut] * g[i + d + cut];
  return c;
}

// The Gaussian of `sigma` cut at `cut` taps each way, normalised to sum 1.
std::vector<float> Gaussian(float sigma, int cut) {
  std::vector<float> g(2 * cut + 1);
  float sum = 0;
  for (int i = -cut; i <= cut; ++i) sum += g[i + cut] = std::exp(-0.5f * i * i / (sigma * sigma));
  for (float& x : g) x /= sum;
  return g;
}

// The seen flicker's kernel (imaging/SeenFlicker.h), all its taps.
std::vector<float> SeenFlickerKernel() {
  std::vector<float> g(2 * kSeenFlickerRadius + 1);
  for (int i = -kSeenFlickerRadius; i <= kSeenFlickerRadius; ++i)
    g[i + kSeenFlickerRadius] = kSeenFlickerTaps[static_cast<std::size_t>(std::abs(i))];
  return g;
}

inline float Lstar(float y) {
  return y > 216.f / 24389.f ? 116.f * Cbrt(y) - 16.f : y * (24389.f / 27.f);
}

constexpr int W = kWidth, H = kHeight;

class Search {
 public:
  Search(const Tables& t, const std::vector<Linear>& source, const SearchPrices& prices,
         ColourPicture& picture)
      : t_(t), picture_(picture), prices_(prices) {
    cc_ = AutoCorrelation<kColourReach>(Gaussian(tuning_.colourSigma, 3));
    cf_ = AutoCorrelation<kColourReach>(SeenFlickerKernel());
    cs_ = AutoCorrelation<kStreakReach>(Gaussian(2.f, 6));
    cc0_ = cc_[0] * cc_[0], cc1_ = cc_[1] * cc_[0];
    cf0_ = cf_[0] * cf_[0], cf1_ = cf_[1] * cf_[0];
    cc2_ = cc_[2] * cc_[0], cf2_ = cf_[2] * cf_[0];
    for (int a = 0; a < 16; ++a)
      for (int b = 0; b < 16; ++b) light_[a][b] = Lstar(0.5f * (t.luminance[a] + t.luminance[b]));
    const std::size_t n = static_cast<std::size_t>(W) * H;
    fa_.resize(n), fb_.resize(n), weight_.resize(n), d_.resize(n);
    es_.assign(n, 0);
    std::vector<float> er(n), eg(n), eb(n), ef(n);
    std::vector<float> lightOfSource(n);
    // The colour error in Oklab's units, as the picture's local colour (blurred over a few
    // pixels, so that it varies smoothly) gives them: linear light to Oklab near that colour.
    std::vector<float> y(n);
    for (std::size_t i = 0; i < n; ++i)
      y[i] = 0.2126f * source[i].r + 0.7152f * source[i].g + 0.0722f * source[i].b;
    for (std::size_t i = 0; i < n; ++i) lightOfSource[i] = Lstar(std::max(0.f, y[i]));
    {
      std::vector<float> r(n), g(n), b(n);
      for (std::size_t i = 0; i < n; ++i)
        r[i] = source[i].r, g[i] = source[i].g, b[i] = source[i].b;
      BoxBlur(r, 1), BoxBlur(g, 1), BoxBlur(b, 1);
      // Oklab is M2 cbrt(M1 rgb): its derivative M2 diag(cbrt(lms)^-2 / 3) M1.
      static constexpr float kM1[9] = {0.4122214708f, 0.5363325363f, 0.0514459929f,
                                       0.2119034982f, 0.6806995451f, 0.1073969566f,
                                       0.0883024619f, 0.2817188376f, 0.6299787005f};
      static constexpr float kM2[9] = {0.2104542553f, 0.7936177850f,  -0.0040720468f,
                                       1.9779984951f, -2.4285922050f, 0.4505937099f,
                                       0.0259040371f, 0.7827717662f,  -0.8086757660f};
      const float floor = tuning_.darkFloor;
      for (std::size_t i = 0; i < n; ++i) {
        const float at[3] = {std::clamp(r[i], floor, 1.f), std::clamp(g[i], floor, 1.f),
                             std::clamp(b[i], floor, 1.f)};
        float slope[3];
        for (int m = 0; m < 3; ++m) {
          const float root =
              Cbrt(kM1[3 * m] * at[0] + kM1[3 * m + 1] * at[1] + kM1[3 * m + 2] * at[2]);
          slope[m] = 1 / (3 * root * root);
        }
        std::array<float, 9>& j = weight_[i];
        for (int row = 0; row < 3; ++row)
          for (int c = 0; c < 3; ++c) {
            float sum = 0;
            for (int m = 0; m < 3; ++m) sum += kM2[3 * row + m] * slope[m] * kM1[3 * m + c];
            j[3 * row + c] = row == 0 ? sum : sum * tuning_.chroma;
          }
      }
    }
    for (int yy = 0; yy < H; ++yy)
      for (int x = 0; x < W; ++x) {
        const std::size_t i = Index(x, yy);
        fa_[i] = PixelColour(picture, picture.a, x / 2, yy);
        fb_[i] = x == 0 ? picture.background : PixelColour(picture, picture.b, (x - 1) / 2, yy);
      }
    // The errors, then their autocorrelations.
    for (std::size_t i = 0; i < n; ++i) {
      const Linear e = Weigh(i, Minus(t.blend[fa_[i]][fb_[i]], source[i]));
      er[i] = e.r, eg[i] = e.g, eb[i] = e.b;
      d_[i] = t.luminance[fa_[i]] - t.luminance[fb_[i]];
      ef[i] = d_[i];
      es_[i] = light_[fa_[i]][fb_[i]] - lightOfSource[i];
    }
    Correlate2(er, cc_);
    Correlate2(eg, cc_);
    Correlate2(eb, cc_);
    Correlate2(ef, cf_);
    e_.resize(n);
    for (std::size_t i = 0; i < n; ++i) e_[i] = Float4{er[i], eg[i], eb[i], ef[i]};
    for (int dy = -kColourReach; dy <= kColourReach; ++dy)
      for (int dx = -kColourReach; dx <= kColourReach; ++dx) {
        const float c = cc_[dy] * cc_[dx];
        spread_[dy + kColourReach][dx + kColourReach] = Float4{c, c, c, cf_[dy] * cf_[dx]};
      }
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -kStreakReach; dx <= kStreakReach; ++dx)
        streakSpread_[dy + 1][dx + kStreakReach] = (dy == 0 ? 2.f : -1.f) * cs_[dx];
    CorrelateStreak(es_);
  }

  void Run() {
    for (int pass = 0; pass < tuning_.passes; ++pass) Sweep();
    // A picture past its budget goes round again at twice the price, a few times at most.
    for (int more = 0; more < 3 && SeenFlickerOf() > prices_.most; ++more) {
      prices_.seenFlicker *= 2, prices_.pixelFlicker *= 2;
      Sweep();
    }
  }

  // The picture's seen flicker as imaging/SeenFlicker.h measures it.
  float SeenFlickerOf() const {
    std::vector<float> d = d_;
    BlurSeenFlicker(d, W);
    double sum = 0;
    for (const float x : d) sum += std::abs(x);
    return static_cast<float>(sum / d.size());
  }

 private:
  static std::size_t Index(int x, int y) { return static_cast<std::size_t>(y) * W + x; }

  // A difference of linear light at screen pixel i in Oklab's units there.
  Linear Weigh(std::size_t i, const Linear& d) const {
    const std::array<float, 9>& j = weight_[i];
    return {j[0] * d.r + j[1] * d.g + j[2] * d.b, j[3] * d.r + j[4] * d.g + j[5] * d.b,
            j[6] * d.r + j[7] * d.g + j[8] * d.b};
  }

  // `plane` filtered by the separable kernel `g` (2 cut + 1 taps), the screen's edges cut off.
  static void Convolve2(std::vector<float>& plane, const std::vector<float>& g) {
    const int cut = static_cast<int>(g.size() / 2);
    std::vector<float> tmp(plane.size());
    // Each pixel sums its taps in order, -cut first, as the plain loop would; a row at a time,
    // so that the sums go four pixels at once.
    for (int y = 0; y < H; ++y) {
      const float* in = &plane[Index(0, y)];
      float* out = &tmp[Index(0, y)];
      std::fill_n(out, W, 0.f);
      for (int i = -cut; i <= cut; ++i) {
        const float k = g[i + cut];
        for (int x = std::max(0, -i); x < std::min(W, W - i); ++x) out[x] += k * in[x + i];
      }
    }
    for (int y = 0; y < H; ++y) {
      float* out = &plane[Index(0, y)];
      std::fill_n(out, W, 0.f);
      for (int i = -cut; i <= cut; ++i) {
        if (y + i < 0 || y + i >= H) continue;
        const float k = g[i + cut];
        const float* in = &tmp[Index(0, y + i)];
        for (int x = 0; x < W; ++x) out[x] += k * in[x];
      }
    }
  }

  static void BoxBlur(std::vector<float>& plane, int reach) {
    std::vector<float> g(2 * reach + 1, 1.f / (2 * reach + 1));
    Convolve2(plane, g);
  }

  template <int kReach>
  static void Correlate2(std::vector<float>& plane, const Taps<kReach>& c) {
    std::vector<float> g(2 * kReach + 1);
    for (int i = -kReach; i <= kReach; ++i) g[i + kReach] = c[i];
    Convolve2(plane, g);
  }

  // The streak's autocorrelation: along the row cs_, across the rows -1 2 -1.
  void CorrelateStreak(std::vector<float>& plane) const {
    std::vector<float> tmp(plane.size());
    for (int y = 0; y < H; ++y) {
      const float* in = &plane[Index(0, y)];
      float* out = &tmp[Index(0, y)];
      std::fill_n(out, W, 0.f);
      for (int i = -kStreakReach; i <= kStreakReach; ++i) {
        const float k = cs_[i];
        for (int x = std::max(0, -i); x < std::min(W, W - i); ++x) out[x] += k * in[x + i];
      }
    }
    for (int y = 0; y < H; ++y) {
      float* out = &plane[Index(0, y)];
      const float* here = &tmp[Index(0, y)];
      for (int x = 0; x < W; ++x) {
        float s = 2 * here[x];
        if (y > 0) s -= here[x - W];
        if (y + 1 < H) s -= here[x + W];
        out[x] = s;
      }
    }
  }

  // The screen pixels frame B's (or A's) multicolor pixel k covers: one or two.
  static int Covered(bool frameB, int k, std::array<int, 2>& xs) {
    xs[0] = 2 * k + (frameB ? 1 : 0);
    xs[1] = xs[0] + 1;
    return xs[1] < W ? 2 : 1;
  }

  // A cell's four colours of one frame, one a lane: each colour's light, luminance and code.
  struct Lanes {
    std::array<std::uint8_t, 4> colour;
    Float4 r, g, b, y;
  };

  Lanes LanesOf(bool frameB, std::size_t cell) const {
    Lanes l;
    for (int c = 0; c < 4; ++c) {
      const std::uint8_t colour = CodeColour(frameB, cell, c);
      l.colour[c] = colour;
      l.r[c] = t_.linear[colour].r, l.g[c] = t_.linear[colour].g, l.b[c] = t_.linear[colour].b;
      l.y[c] = t_.luminance[colour];
    }
    return l;
  }

  // The light of a difference of linear light at screen pixel i in Oklab's units there, four
  // differences at once (in the order of Weigh's sums, so that each lane is Weigh's figure).
  void WeighLanes(std::size_t i, Float4 r, Float4 g, Float4 b, Float4& l, Float4& a,
                  Float4& bb) const {
    const std::array<float, 9>& j = weight_[i];
    l = j[0] * r + j[1] * g + j[2] * b;
    a = j[3] * r + j[4] * g + j[5] * b;
    bb = j[6] * r + j[7] * g + j[8] * b;
  }

  // The change of the price if multicolor pixel k of row y of frame B (or A) showed each of the
  // colours of `to`, one a lane.
  Float4 Delta(bool frameB, int k, int y, const Lanes& to) const {
    std::array<int, 2> xs;
    const int count = Covered(frameB, k, xs);
    const std::vector<std::uint8_t>& own = frameB ? fb_ : fa_;
    const std::vector<std::uint8_t>& other = frameB ? fa_ : fb_;
    const float sign = frameB ? -1.f : 1.f;
    const std::size_t i0 = Index(xs[0], y);
    const std::uint8_t was = own[i0];
    const Linear& from = t_.linear[was];
    const Float4 sr = 0.5f * (to.r - from.r), sg = 0.5f * (to.g - from.g),
                 sb = 0.5f * (to.b - from.b);
    const Float4 dd = sign * (to.y - t_.luminance[was]);
    std::array<Float4, 2> dr, dg, db, dl;
    Float4 colour{}, seen{}, streak{}, pixel{};
    for (int j = 0; j < count; ++j) {
      const std::size_t i = i0 + j;
      WeighLanes(i, sr, sg, sb, dr[j], dg[j], db[j]);
      const float before = light_[was][other[i]];
      for (int c = 0; c < 4; ++c) dl[j][c] = light_[to.colour[c]][other[i]] - before;
      const Float4& e = e_[i];
      colour += 2 * (dr[j] * e[0] + dg[j] * e[1] + db[j] * e[2]) +
                cc0_ * (dr[j] * dr[j] + dg[j] * dg[j] + db[j] * db[j]);
      seen += 2 * dd * e[3] + cf0_ * dd * dd;
      streak += 2 * dl[j] * es_[i] + 2 * cs_[0] * dl[j] * dl[j];
      pixel += 2 * dd * d_[i] + dd * dd;
    }
    if (count == 2) {
      colour += 2 * cc1_ * (dr[0] * dr[1] + dg[0] * dg[1] + db[0] * db[1]);
      seen += 2 * cf1_ * dd * dd;
      streak += 2 * 2 * cs_[1] * dl[0] * dl[1];
    }
    return colour + prices_.seenFlicker * seen + prices_.streak * streak +
           prices_.pixelFlicker * pixel;
  }

  // What a joint move at frame A's and frame B's pixel k of row y owes to frame B's colour
  // alone, each colour of frame B's cell a lane: its step, and screen pixel 2k + 2's change and
  // its own part of the price (the last of JointDelta's sums).
  struct JointB {
    int count;  // the screen pixels the move changes: 2k, 2k + 1 and (but at the last) 2k + 2
    Float4 r, g, b, y;                   // frame B's step of light, and of luminance (its sign)
    Float4 cr, cg, cb, dl;               // screen pixel 2k + 2's change
    Float4 colour, seen, streak, pixel;  // its own part of each price
  };

  JointB JointOfB(int k, int y, const Lanes& to) const {
    JointB j;
    const std::size_t i0 = Index(2 * k, y);
    j.count = 2 * k + 2 < W ? 3 : 2;
    const std::uint8_t wb = fb_[i0 + 1];
    const Linear& from = t_.linear[wb];
    j.r = 0.5f * (to.r - from.r), j.g = 0.5f * (to.g - from.g), j.b = 0.5f * (to.b - from.b);
    j.y = t_.luminance[wb] - to.y;
    if (j.count == 3) {
      const std::size_t i = i0 + 2;
      WeighLanes(i, j.r, j.g, j.b, j.cr, j.cg, j.cb);
      const std::uint8_t next = fa_[i];
      const float was = light_[next][wb];
      for (int c = 0; c < 4; ++c) j.dl[c] = light_[next][to.colour[c]] - was;
      const Float4& e = e_[i];
      const Float4 dd = j.y;
      j.colour = 2 * (j.cr * e[0] + j.cg * e[1] + j.cb * e[2]) +
                 cc0_ * (j.cr * j.cr + j.cg * j.cg + j.cb * j.cb);
      j.seen = 2 * dd * e[3] + cf0_ * dd * dd;
      j.streak = 2 * j.dl * es_[i] + 2 * cs_[0] * j.dl * j.dl;
      j.pixel = 2 * dd * d_[i] + dd * dd;
    }
    return j;
  }

  // The change of the price if frame A's pixel k of row y showed `ca` and frame B's pixel k
  // each colour of `to`, one a lane (`b` its part, JointOfB): screen pixels 2k, 2k + 1 and
  // 2k + 2 change together. Each price sums its terms pixel by pixel, each pixel's own term
  // and then its products with the pixels after it.
  Float4 JointDelta(int k, int y, std::uint8_t ca, const Lanes& to, const JointB& b) const {
    const std::size_t i0 = Index(2 * k, y);
    const std::uint8_t wa = fa_[i0], wb = fb_[i0 + 1];
    const Linear stepA = Times(Minus(t_.linear[ca], t_.linear[wa]), 0.5f);
    const float da = t_.luminance[ca] - t_.luminance[wa];
    // Screen pixel 2k: frame A's step alone, the same in every lane.
    const Linear c0 = Weigh(i0, stepA);
    const float dl0 = light_[ca][fb_[i0]] - light_[wa][fb_[i0]];
    // Screen pixel 2k + 1: both steps.
    Float4 cr1, cg1, cb1, dl1;
    WeighLanes(i0 + 1, stepA.r + b.r, stepA.g + b.g, stepA.b + b.b, cr1, cg1, cb1);
    const Float4 dd1 = da + b.y;
    const float before = light_[wa][wb];
    for (int c = 0; c < 4; ++c) dl1[c] = light_[ca][to.colour[c]] - before;
    Float4 colour, seen, streak, pixel;
    {
      const Float4& e = e_[i0];
      colour = Float4{} + (2 * (c0.r * e[0] + c0.g * e[1] + c0.b * e[2]) +
                           cc0_ * (c0.r * c0.r + c0.g * c0.g + c0.b * c0.b));
      seen = Float4{} + (2 * da * e[3] + cf0_ * da * da);
      streak = Float4{} + (2 * dl0 * es_[i0] + 2 * cs_[0] * dl0 * dl0);
      pixel = Float4{} + (2 * da * d_[i0] + da * da);
      colour += 2 * cc1_ * (c0.r * cr1 + c0.g * cg1 + c0.b * cb1);
      seen += 2 * cf1_ * da * dd1;
      streak += 2 * 2 * cs_[1] * dl0 * dl1;
      if (b.count == 3) {
        colour += 2 * cc2_ * (c0.r * b.cr + c0.g * b.cg + c0.b * b.cb);
        seen += 2 * cf2_ * da * b.y;
        streak += 2 * 2 * cs_[2] * dl0 * b.dl;
      }
    }
    {
      const std::size_t i = i0 + 1;
      const Float4& e = e_[i];
      colour +=
          2 * (cr1 * e[0] + cg1 * e[1] + cb1 * e[2]) + cc0_ * (cr1 * cr1 + cg1 * cg1 + cb1 * cb1);
      seen += 2 * dd1 * e[3] + cf0_ * dd1 * dd1;
      streak += 2 * dl1 * es_[i] + 2 * cs_[0] * dl1 * dl1;
      pixel += 2 * dd1 * d_[i] + dd1 * dd1;
      if (b.count == 3) {
        colour += 2 * cc1_ * (cr1 * b.cr + cg1 * b.cg + cb1 * b.cb);
        seen += 2 * cf1_ * dd1 * b.y;
        streak += 2 * 2 * cs_[1] * dl1 * b.dl;
      }
    }
    if (b.count == 3) colour += b.colour, seen += b.seen, streak += b.streak, pixel += b.pixel;
    return colour + prices_.seenFlicker * seen + prices_.streak * streak +
           prices_.pixelFlicker * pixel;
  }

  // Frame A's and frame B's pixel k of row y take their cheapest pair of codes together: a
  // change that one frame alone could not make without a step between the frames.
  void ChooseJoint(int k, int y) {
    const std::size_t cell = static_cast<std::size_t>(y / 8) * kCellColumns + k / 4;
    const std::size_t i0 = Index(2 * k, y);
    const std::uint8_t wa = fa_[i0], wb = fb_[i0 + 1];
    const Lanes lanesB = LanesOf(true, cell);
    const JointB ofB = JointOfB(k, y, lanesB);
    float best = -1e-7f;
    int bestA = -1, bestB = -1;
    for (int a = 0; a < 4; ++a) {
      const std::uint8_t ca = CodeColour(false, cell, a);
      if (ca == wa) continue;  // one frame's own moves see to those
      const Float4 d = JointDelta(k, y, ca, lanesB, ofB);
      for (int b = 0; b < 4; ++b)
        if (lanesB.colour[b] != wb && d[b] < best) best = d[b], bestA = a, bestB = b;
    }
    if (bestA < 0) return;
    picture_.a.codes[static_cast<std::size_t>(y) * kFrameWidth + k] =
        static_cast<std::uint8_t>(bestA);
    picture_.b.codes[static_cast<std::size_t>(y) * kFrameWidth + k] =
        static_cast<std::uint8_t>(bestB);
    Apply(false, k, y, CodeColour(false, cell, bestA));
    Apply(true, k, y, lanesB.colour[bestB]);
  }

  // Multicolor pixel k of row y of frame B (or A) shows colour c from now on.
  void Apply(bool frameB, int k, int y, std::uint8_t c) {
    std::array<int, 2> xs;
    const int count = Covered(frameB, k, xs);
    std::vector<std::uint8_t>& own = frameB ? fb_ : fa_;
    const std::vector<std::uint8_t>& other = frameB ? fa_ : fb_;
    const float sign = frameB ? -1.f : 1.f;
    for (int j = 0; j < count; ++j) {
      const int x = xs[j];
      const std::size_t i = Index(x, y);
      const std::uint8_t was = own[i];
      const Linear dc = Weigh(i, Times(Minus(t_.linear[c], t_.linear[was]), 0.5f));
      const float dd = sign * (t_.luminance[c] - t_.luminance[was]);
      const float dl = light_[c][other[i]] - light_[was][other[i]];
      own[i] = c;
      d_[i] += dd;
      const Float4 change = {dc.r, dc.g, dc.b, dd};
      const int x0 = std::max(0, x - kColourReach), x1 = std::min(W - 1, x + kColourReach);
      for (int dy = -kColourReach; dy <= kColourReach; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= H) continue;
        Float4* e = &e_[Index(0, yy)];
        const Float4* k = &spread_[dy + kColourReach][x0 - x + kColourReach];
        for (int xx = x0; xx <= x1; ++xx) e[xx] += k[xx - x0] * change;
      }
      const int s0 = std::max(0, x - kStreakReach), s1 = std::min(W - 1, x + kStreakReach);
      for (int dy = -1; dy <= 1; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= H) continue;
        float* s = &es_[Index(0, yy)];
        const float* k = &streakSpread_[dy + 1][s0 - x + kStreakReach];
        for (int xx = s0; xx <= s1; ++xx) s[xx] += k[xx - s0] * dl;
      }
    }
  }

  // The colour of code `code` of frame B's (or A's) cell at multicolor pixel k, row y.
  std::uint8_t CodeColour(bool frameB, std::size_t cell, int code) const {
    const ColourFrame& f = frameB ? picture_.b : picture_.a;
    switch (code) {
      case 0:
        return picture_.background;
      case 1:
        return static_cast<std::uint8_t>(f.screen[cell] >> 4);
      case 2:
        return static_cast<std::uint8_t>(f.screen[cell] & 15);
      default:
        return static_cast<std::uint8_t>(picture_.colourRam[cell] & 15);
    }
  }

  // Pixel k of row y of frame B (or A) takes its cheapest code. Returns the change of price.
  float Choose(bool frameB, int k, int y) {
    ColourFrame& f = frameB ? picture_.b : picture_.a;
    const std::size_t cell = static_cast<std::size_t>(y / 8) * kCellColumns + k / 4;
    std::uint8_t& code = f.codes[static_cast<std::size_t>(y) * kFrameWidth + k];
    const std::uint8_t now = (frameB ? fb_ : fa_)[Index(2 * k + (frameB ? 1 : 0), y)];
    const Lanes lanes = LanesOf(frameB, cell);
    const Float4 d = Delta(frameB, k, y, lanes);
    float best = -1e-7f;
    int bestCode = -1;
    for (int c = 0; c < 4; ++c) {
      const float dc = lanes.colour[c] == now ? 0.f : d[c];
      if (dc < best) best = dc, bestCode = c;
    }
    if (bestCode < 0) return 0;
    const std::uint8_t colour = lanes.colour[bestCode];
    code = static_cast<std::uint8_t>(bestCode);
    if (colour != now) Apply(frameB, k, y, colour);
    return best;
  }

  void Sweep() {
    for (int y = 0; y < H; ++y)
      for (int k = 0; k < kFrameWidth; ++k) {
        Choose(false, k, y);
        Choose(true, k, y);
        if (prices_.bothFrames) ChooseJoint(k, y);
      }
  }

  const Tables& t_;
  ColourPicture& picture_;
  SearchPrices prices_;
  SearchTuning tuning_;
  Taps<kColourReach> cc_, cf_;
  Taps<kStreakReach> cs_;
  float cc0_ = 0, cc1_ = 0, cc2_ = 0, cf0_ = 0, cf1_ = 0, cf2_ = 0;
  std::array<std::array<float, 16>, 16> light_;  // [a][b]: L* of the mean light of a and b
  std::vector<std::uint8_t> fa_, fb_;            // each frame's colour at each screen pixel
  std::vector<std::array<float, 9>> weight_;     // linear light to Oklab at each pixel
  std::vector<float> d_;                         // Y_A - Y_B at each screen pixel
  // The prices' autocorrelations applied to their errors: colour (r, g, b) and seen flicker,
  // and streak.
  // The colour's three and the seen flicker's one are kept together, one pixel a vector.
  std::vector<Float4> e_;
  std::vector<float> es_;
  // What a change of one screen pixel adds to them around it: [dy][dx], from -reach.
  std::array<std::array<Float4, 2 * kColourReach + 1>, 2 * kColourReach + 1> spread_;
  std::array<std::array<float, 2 * kStreakReach + 1>, 3> streakSpread_;
};

}  // namespace

void SearchFrames(const Tables& t, const std::vector<Linear>& source, const SearchPrices& prices,
                  ColourPicture& picture) {
  Search search(t, source, prices, picture);
  search.Run();
}

}  // namespace quellmoor::imaging::colour
