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
    for (int a = 0; a < 16; ++a)
      for (int b = 0; b < 16; ++b) light_[a][b] = Lstar(0.5f * (t.luminance[a] + t.luminance[b]));
    const std::size_t n = static_cast<std::size_t>(W) * H;
    fa_.resize(n), fb_.resize(n), weight_.resize(n), d_.resize(n);
    er_.assign(n, 0), eg_.assign(n, 0), eb_.assign(n, 0), ef_.assign(n, 0), es_.assign(n, 0);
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
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Linear e = Weigh(i, Minus(t.blend[fa_[i]][fb_[i]], source[i]));
      er_[i] = e.r, eg_[i] = e.g, eb_[i] = e.b;
      d_[i] = t.luminance[fa_[i]] - t.luminance[fb_[i]];
      ef_[i] = d_[i];
      es_[i] = light_[fa_[i]][fb_[i]] - lightOfSource[i];
    }
    Correlate2(er_, cc_);
    Correlate2(eg_, cc_);
    Correlate2(eb_, cc_);
    Correlate2(ef_, cf_);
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
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float s = 0;
        for (int i = -cut; i <= cut; ++i)
          if (x + i >= 0 && x + i < W) s += g[i + cut] * plane[Index(x + i, y)];
        tmp[Index(x, y)] = s;
      }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float s = 0;
        for (int i = -cut; i <= cut; ++i)
          if (y + i >= 0 && y + i < H) s += g[i + cut] * tmp[Index(x, y + i)];
        plane[Index(x, y)] = s;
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
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float s = 0;
        for (int i = -kStreakReach; i <= kStreakReach; ++i)
          if (x + i >= 0 && x + i < W) s += cs_[i] * plane[Index(x + i, y)];
        tmp[Index(x, y)] = s;
      }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float s = 2 * tmp[Index(x, y)];
        if (y > 0) s -= tmp[Index(x, y - 1)];
        if (y + 1 < H) s -= tmp[Index(x, y + 1)];
        plane[Index(x, y)] = s;
      }
  }

  // The screen pixels frame B's (or A's) multicolor pixel k covers: one or two.
  static int Covered(bool frameB, int k, std::array<int, 2>& xs) {
    xs[0] = 2 * k + (frameB ? 1 : 0);
    xs[1] = xs[0] + 1;
    return xs[1] < W ? 2 : 1;
  }

  // The change of the price if multicolor pixel k of row y of frame B (or A) showed colour c.
  float Delta(bool frameB, int k, int y, std::uint8_t c) const {
    std::array<int, 2> xs;
    const int count = Covered(frameB, k, xs);
    const std::vector<std::uint8_t>& own = frameB ? fb_ : fa_;
    const std::vector<std::uint8_t>& other = frameB ? fa_ : fb_;
    const float sign = frameB ? -1.f : 1.f;
    std::array<Linear, 2> dc;
    std::array<float, 2> dl;
    const std::size_t i0 = Index(xs[0], y);
    const std::uint8_t was = own[i0];
    const Linear step = Times(Minus(t_.linear[c], t_.linear[was]), 0.5f);
    const float dd = sign * (t_.luminance[c] - t_.luminance[was]);
    float colour = 0, seen = 0, streak = 0, pixel = 0;
    for (int j = 0; j < count; ++j) {
      const std::size_t i = i0 + j;
      dc[j] = Weigh(i, step);
      dl[j] = light_[c][other[i]] - light_[was][other[i]];
      colour += 2 * (dc[j].r * er_[i] + dc[j].g * eg_[i] + dc[j].b * eb_[i]) +
                cc0_ * (dc[j].r * dc[j].r + dc[j].g * dc[j].g + dc[j].b * dc[j].b);
      seen += 2 * dd * ef_[i] + cf0_ * dd * dd;
      streak += 2 * dl[j] * es_[i] + 2 * cs_[0] * dl[j] * dl[j];
      pixel += 2 * dd * d_[i] + dd * dd;
    }
    if (count == 2) {
      colour += 2 * cc1_ * (dc[0].r * dc[1].r + dc[0].g * dc[1].g + dc[0].b * dc[1].b);
      seen += 2 * cf1_ * dd * dd;
      streak += 2 * 2 * cs_[1] * dl[0] * dl[1];
    }
    return colour + prices_.seenFlicker * seen + prices_.streak * streak +
           prices_.pixelFlicker * pixel;
  }

  // The change of the price if frame A's pixel k of row y showed `ca` and frame B's pixel k
  // `cb`: screen pixels 2k, 2k + 1 and 2k + 2 change together.
  float JointDelta(int k, int y, std::uint8_t ca, std::uint8_t cb) const {
    const std::size_t i0 = Index(2 * k, y);
    const int count = 2 * k + 2 < W ? 3 : 2;
    const std::uint8_t wa = fa_[i0], wb = fb_[i0 + 1];
    const Linear stepA = Times(Minus(t_.linear[ca], t_.linear[wa]), 0.5f);
    const Linear stepB = Times(Minus(t_.linear[cb], t_.linear[wb]), 0.5f);
    const float da = t_.luminance[ca] - t_.luminance[wa];
    const float db = t_.luminance[wb] - t_.luminance[cb];
    std::array<Linear, 3> dc;
    std::array<float, 3> dd, dl;
    dc[0] = Weigh(i0, stepA), dd[0] = da;
    dl[0] = light_[ca][fb_[i0]] - light_[wa][fb_[i0]];
    dc[1] = Weigh(i0 + 1, Plus(stepA, stepB)), dd[1] = da + db;
    dl[1] = light_[ca][cb] - light_[wa][wb];
    if (count == 3) {
      dc[2] = Weigh(i0 + 2, stepB), dd[2] = db;
      dl[2] = light_[fa_[i0 + 2]][cb] - light_[fa_[i0 + 2]][wb];
    }
    float colour = 0, seen = 0, streak = 0, pixel = 0;
    for (int j = 0; j < count; ++j) {
      const std::size_t i = i0 + j;
      colour += 2 * (dc[j].r * er_[i] + dc[j].g * eg_[i] + dc[j].b * eb_[i]) +
                cc0_ * (dc[j].r * dc[j].r + dc[j].g * dc[j].g + dc[j].b * dc[j].b);
      seen += 2 * dd[j] * ef_[i] + cf0_ * dd[j] * dd[j];
      streak += 2 * dl[j] * es_[i] + 2 * cs_[0] * dl[j] * dl[j];
      pixel += 2 * dd[j] * d_[i] + dd[j] * dd[j];
      for (int l = j + 1; l < count; ++l) {
        const float c = cc_[l - j] * cc_[0], f = cf_[l - j] * cf_[0];
        colour += 2 * c * (dc[j].r * dc[l].r + dc[j].g * dc[l].g + dc[j].b * dc[l].b);
        seen += 2 * f * dd[j] * dd[l];
        streak += 2 * 2 * cs_[l - j] * dl[j] * dl[l];
      }
    }
    return colour + prices_.seenFlicker * seen + prices_.streak * streak +
           prices_.pixelFlicker * pixel;
  }

  // Frame A's and frame B's pixel k of row y take their cheapest pair of codes together: a
  // change that one frame alone could not make without a step between the frames.
  void ChooseJoint(int k, int y) {
    const std::size_t cell = static_cast<std::size_t>(y / 8) * kCellColumns + k / 4;
    const std::size_t i0 = Index(2 * k, y);
    const std::uint8_t wa = fa_[i0], wb = fb_[i0 + 1];
    float best = -1e-7f;
    int bestA = -1, bestB = -1;
    for (int a = 0; a < 4; ++a) {
      const std::uint8_t ca = CodeColour(false, cell, a);
      for (int b = 0; b < 4; ++b) {
        const std::uint8_t cb = CodeColour(true, cell, b);
        if (ca == wa || cb == wb) continue;  // one frame's own moves see to those
        const float d = JointDelta(k, y, ca, cb);
        if (d < best) best = d, bestA = a, bestB = b;
      }
    }
    if (bestA < 0) return;
    picture_.a.codes[static_cast<std::size_t>(y) * kFrameWidth + k] =
        static_cast<std::uint8_t>(bestA);
    picture_.b.codes[static_cast<std::size_t>(y) * kFrameWidth + k] =
        static_cast<std::uint8_t>(bestB);
    Apply(false, k, y, CodeColour(false, cell, bestA));
    Apply(true, k, y, CodeColour(true, cell, bestB));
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
      for (int dy = -kColourReach; dy <= kColourReach; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= H) continue;
        const int x0 = std::max(0, x - kColourReach), x1 = std::min(W - 1, x + kColourReach);
        const float ky = cc_[dy], fy = cf_[dy];
        float* r = &er_[Index(0, yy)];
        float* g = &eg_[Index(0, yy)];
        float* b = &eb_[Index(0, yy)];
        float* f = &ef_[Index(0, yy)];
        for (int xx = x0; xx <= x1; ++xx) {
          const float kc = ky * cc_[xx - x], kf = fy * cf_[xx - x];
          r[xx] += kc * dc.r, g[xx] += kc * dc.g, b[xx] += kc * dc.b;
          f[xx] += kf * dd;
        }
      }
      for (int dy = -1; dy <= 1; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= H) continue;
        const float ky = dy == 0 ? 2.f : -1.f;
        const int x0 = std::max(0, x - kStreakReach), x1 = std::min(W - 1, x + kStreakReach);
        float* s = &es_[Index(0, yy)];
        for (int xx = x0; xx <= x1; ++xx) s[xx] += ky * cs_[xx - x] * dl;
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
    float best = -1e-7f;
    int bestCode = -1;
    for (int c = 0; c < 4; ++c) {
      const std::uint8_t colour = CodeColour(frameB, cell, c);
      const float d = colour == now ? 0.f : Delta(frameB, k, y, colour);
      if (d < best) best = d, bestCode = c;
    }
    if (bestCode < 0) return 0;
    const std::uint8_t colour = CodeColour(frameB, cell, bestCode);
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
  float cc0_ = 0, cc1_ = 0, cf0_ = 0, cf1_ = 0;
  std::array<std::array<float, 16>, 16> light_;  // [a][b]: L* of the mean light of a and b
  std::vector<std::uint8_t> fa_, fb_;            // each frame's colour at each screen pixel
  std::vector<std::array<float, 9>> weight_;     // linear light to Oklab at each pixel
  std::vector<float> d_;                         // Y_A - Y_B at each screen pixel
  // The prices' autocorrelations applied to their errors: colour (r, g, b), seen flicker, streak.
  std::vector<float> er_, eg_, eb_, ef_, es_;
};

}  // namespace

void SearchFrames(const Tables& t, const std::vector<Linear>& source, const SearchPrices& prices,
                  ColourPicture& picture) {
  Search search(t, source, prices, picture);
  search.Run();
}

}  // namespace quellmoor::imaging::colour
