#include "Api.h"

#include "bitmap/Bitmap.h"
#include "bitmap/BmpReader.h"
#include "c64/ColourProgram.h"
#include "c64/DiskImage.h"
#include "c64/Drazlace.h"
#include "c64/Koala.h"
#include "c64/Mci.h"
#include "c64/ProgramFile.h"
#include "c64/TruePaint.h"
#include "c64/Viewer.h"
#include "imaging/Adjustments.h"
#include "imaging/ColourConversion.h"
#include "imaging/ColourPicture.h"
#include "imaging/ColourPreview.h"
#include "imaging/Conversion.h"
#include "imaging/Dither.h"
#include "imaging/Framing.h"
#include "imaging/InterlaceDither.h"
#include "imaging/Palette.h"
#include "picture/Decode.h"
#include "picture/Gather.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace quellmoor;

struct Session;
using Build = std::span<const std::uint8_t> (*)(Session&, std::string_view stem);

// A file the page offers, from the grey conversion, the colour conversion (-s colour) or both
// (nullptr where the format cannot hold that conversion).
struct Format {
  std::string_view name;     // the converter's -f value
  bool pack;                 // with --pack
  std::string_view caption;  // the button's words
  std::string_view extension;
  Build grey;
  Build colour;
  imaging::ColourLayout layout;  // what the colour conversion may do for this format
};

template <typename Value>
struct Named {
  std::string_view name;  // the converter's spelling (cli/Options.cpp)
  std::string_view caption;
  Value value;
};

constexpr std::array<Named<imaging::Framing>, 4> kFramings = {{
    {"none", "None (top-left 320 × 200)", imaging::Framing::kNone},
    {"fit", "Fit", imaging::Framing::kFit},
    {"fill", "Fill", imaging::Framing::kFill},
    {"stretch", "Stretch", imaging::Framing::kStretch},
}};
constexpr std::array<Named<imaging::Gravity>, 9> kGravities = {{
    {"center", "Centre", imaging::Gravity::kCentre},
    {"north", "North", imaging::Gravity::kNorth},
    {"south", "South", imaging::Gravity::kSouth},
    {"east", "East", imaging::Gravity::kEast},
    {"west", "West", imaging::Gravity::kWest},
    {"northeast", "North-east", imaging::Gravity::kNorthEast},
    {"northwest", "North-west", imaging::Gravity::kNorthWest},
    {"southeast", "South-east", imaging::Gravity::kSouthEast},
    {"southwest", "South-west", imaging::Gravity::kSouthWest},
}};
constexpr std::array<Named<imaging::PixelAspect>, 3> kAspects = {{
    {"pal", "PAL", imaging::PixelAspect::kPal},
    {"ntsc", "NTSC", imaging::PixelAspect::kNtsc},
    {"square", "Square", imaging::PixelAspect::kSquare},
}};
constexpr std::array<Named<imaging::GreyRule>, 2> kGreyRules = {{
    {"average", "Average (R+G+B)/3", imaging::GreyRule::kAverage},
    {"luma", "Luma (Rec. 601)", imaging::GreyRule::kLuma},
}};
// The colour conversion's layouts, for the preview; each file is converted for its own.
constexpr std::array<Named<imaging::ColourLayout>, 3> kLayouts = {{
    {"screen-per-frame", "Program, True Paint", imaging::ColourLayout::kScreenPerFrame},
    {"shared-screen", "Drazlace", imaging::ColourLayout::kSharedScreen},
    {"single-frame", "Koala", imaging::ColourLayout::kSingleFrame},
}};
// -s takes the grey schemes' names and this one: the picture's own colours.
constexpr std::string_view kColourName = "colour";
constexpr std::string_view kColourCaption = "Colour: the picture's own";

// What the page holds: the picture as the converter's reader keeps it, and the buffers of the
// last conversion, reused from one to the next.
struct Session {
  bitmap::Bitmap corner;     // the top-left 320 x 200, for framing none
  bitmap::Bitmap whole;      // reduced for the other framings
  std::string wholeFailure;  // why the whole could not be read, when only the corner could
  bool loaded = false;
  bool converted = false;
  std::size_t scheme = c64::kGreyscale;
  bool colour = false;  // the last conversion was the colour conversion
  imaging::ColourSettings colourSettings;
  imaging::ColourPicture colourPicture;  // for colourSettings.layout, the preview's
  imaging::ColourPicture colourFile;     // for the layout of the file asked for
  c64::KoalaFile koala{};
  bitmap::Bitmap framed;  // grey: framed; colour: framed and toned (imaging::PrepareColour)
  bitmap::Bitmap screen;  // the picture framed by the framing of screenFor
  std::optional<imaging::Adjustments> screenFor;
  imaging::GreyPlane plane{};
  imaging::PreviewFields fields;
  c64::MciImage mci{};
  c64::ExecutableImage executable{};
  c64::DrazlaceFile drazlace{};
  c64::TruePaintFile truePaint{};
  std::vector<std::uint8_t> bytes;  // a packed Drazlace file or a disk
  std::span<const std::uint8_t> output;
  bitmap::Bitmap colourPreview{imaging::kPictureWidth, imaging::kPictureHeight};
  std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t{4} * 320 * 200);
  std::string error;
  std::string text;  // the last string handed out
};

Session& The() {
  static Session session;
  return session;
}

imaging::LevelColours Levels(const Session& s) {
  return c64::SchemeLevelColours(c64::kColourSchemes.at(s.scheme));
}

std::span<const std::uint8_t> BuildProgram(Session& s, std::string_view) {
  c64::ViewerBlock block = c64::kInitialViewerBlock;
  c64::ApplyColourScheme(block, c64::kColourSchemes.at(s.scheme));
  c64::BuildExecutable(block, s.mci, s.executable);
  return c64::ProgramFileBytes(s.executable);
}
std::span<const std::uint8_t> BuildMci(Session& s, std::string_view) { return s.mci; }
std::span<const std::uint8_t> BuildDrazlace(Session& s, std::string_view) {
  c64::BuildDrazlace(s.mci, Levels(s), s.drazlace);
  return s.drazlace;
}
std::span<const std::uint8_t> BuildPackedDrazlace(Session& s, std::string_view stem) {
  BuildDrazlace(s, stem);
  s.bytes = c64::PackDrazlace(s.drazlace);
  return s.bytes;
}
std::span<const std::uint8_t> BuildTruePaint(Session& s, std::string_view) {
  c64::BuildTruePaint(s.mci, Levels(s), s.truePaint);
  return s.truePaint;
}
// A disk with the one program on it, named after the picture.
std::span<const std::uint8_t> Disk(Session& s, std::span<const std::uint8_t> built,
                                   std::string_view stem) {
  const std::vector<std::uint8_t> program(built.begin(), built.end());
  const std::string text(stem);
  s.bytes = c64::BuildPictureDisk({&text, 1}, {&program, 1});
  return s.bytes;
}
std::span<const std::uint8_t> BuildDisk(Session& s, std::string_view stem) {
  return Disk(s, BuildProgram(s, stem), stem);
}

// The colour conversion's files, from s.colourFile (cli/Converter.cpp's ColourOutput).
std::span<const std::uint8_t> BuildColourProgram(Session& s, std::string_view) {
  s.bytes = c64::BuildColourProgram(s.colourFile);
  return s.bytes;
}
std::span<const std::uint8_t> BuildColourDrazlace(Session& s, std::string_view) {
  c64::BuildDrazlace(s.colourFile, s.drazlace);
  return s.drazlace;
}
std::span<const std::uint8_t> BuildPackedColourDrazlace(Session& s, std::string_view stem) {
  BuildColourDrazlace(s, stem);
  s.bytes = c64::PackDrazlace(s.drazlace);
  return s.bytes;
}
std::span<const std::uint8_t> BuildColourTruePaint(Session& s, std::string_view) {
  c64::BuildTruePaint(s.colourFile, s.truePaint);
  return s.truePaint;
}
std::span<const std::uint8_t> BuildKoala(Session& s, std::string_view) {
  c64::BuildKoala(s.colourFile, s.koala);
  return s.koala;
}
std::span<const std::uint8_t> BuildColourDisk(Session& s, std::string_view stem) {
  return Disk(s, BuildColourProgram(s, stem), stem);
}

// One entry per file the page offers.
constexpr std::array<Format, 7> kFormats = {{
    {"prg", false, "C64 program (.prg)", ".prg", BuildProgram, BuildColourProgram,
     c64::kColourProgramLayout},
    {"mci", false, "Raw MCI image (.mci)", ".mci", BuildMci, nullptr,
     imaging::ColourLayout::kScreenPerFrame},
    {"drazlace", false, "Drazlace (.drl)", ".drl", BuildDrazlace, BuildColourDrazlace,
     c64::kDrazlaceLayout},
    {"drazlace", true, "Drazlace, packed (.drl)", ".drl", BuildPackedDrazlace,
     BuildPackedColourDrazlace, c64::kDrazlaceLayout},
    {"truepaint", false, "True Paint (.tp.mci)", ".tp.mci", BuildTruePaint, BuildColourTruePaint,
     c64::kTruePaintLayout},
    {"d64", false, "1541 disk (.d64)", ".d64", BuildDisk, BuildColourDisk,
     c64::kColourProgramLayout},
    {"koala", false, "Koala (.kla)", ".kla", nullptr, BuildKoala, c64::kKoalaLayout},
}};

enum Table {
  kDithers,
  kSchemes,
  kPalettes,
  kFormatTable,
  kFramingTable,
  kGravityTable,
  kAspectTable,
  kGreyTable,
  kLayoutTable,
};

template <typename Range>
int Count(const Range& range) {
  return static_cast<int>(std::size(range));
}

int Fail(Session& s, std::string message) {
  s.error = std::move(message);
  return -1;
}

// Runs `work`, turning what the core throws into the message the converter would print.
template <typename Work>
int Guarded(Work work) {
  Session& s = The();
  try {
    work(s);
    return 0;
  } catch (const std::bad_alloc&) {
    return Fail(s, "out of memory");
  } catch (const std::exception& error) {
    return Fail(s, error.what());
  }
}

const char* Hand(std::string_view text) {
  Session& s = The();
  s.text = text;
  return s.text.c_str();
}

void Unload(Session& s) {
  s.loaded = false;
  s.converted = false;
}

void Load(Session& s, bitmap::Bitmap corner, bitmap::Bitmap whole, std::string wholeFailure) {
  s.corner = std::move(corner);
  s.whole = std::move(whole);
  s.wholeFailure = std::move(wholeFailure);
  s.loaded = true;
  s.converted = false;
  s.screenFor.reset();
}

// The picture framed to the screen, framed again only when the framing changes, so that a
// change of tone or dither (a slider's drag) reuses it. Converting the framed picture without
// framing is converting the picture with it (imaging/Conversion.cpp), in colour too
// (imaging::PrepareColour frames, then tones).
const bitmap::Bitmap& Screen(Session& s, const bitmap::Bitmap& picture,
                             const imaging::Adjustments& adjustments) {
  const auto framing = [](const imaging::Adjustments& a) {
    return std::tuple(a.framing, a.gravity, a.pad, a.aspect);
  };
  if (!s.screenFor || framing(*s.screenFor) != framing(adjustments)) {
    s.screenFor.reset();
    s.screen = imaging::Frame(picture, adjustments);
    s.screenFor = adjustments;
  }
  return s.screen;
}

const std::uint8_t* ToRgba(Session& s, const bitmap::Bitmap& picture) {
  std::uint8_t* out = s.rgba.data();
  for (const bitmap::Pixel p : picture.Pixels()) {
    *out++ = bitmap::Red(p);
    *out++ = bitmap::Green(p);
    *out++ = bitmap::Blue(p);
    *out++ = 255;
  }
  return s.rgba.data();
}

}  // namespace

extern "C" {

int qm_count(int table) {
  switch (table) {
    case kDithers:
      return Count(imaging::kDitherMethods);
    case kSchemes:
      return Count(c64::kColourSchemes) + 1;  // and colour
    case kPalettes:
      return Count(imaging::kPalettes);
    case kFormatTable:
      return Count(kFormats);
    case kFramingTable:
      return Count(kFramings);
    case kGravityTable:
      return Count(kGravities);
    case kAspectTable:
      return Count(kAspects);
    case kGreyTable:
      return Count(kGreyRules);
    case kLayoutTable:
      return Count(kLayouts);
  }
  return 0;
}

const char* qm_name(int table, int index) {
  if (index < 0 || index >= qm_count(table)) return "";
  const auto i = static_cast<std::size_t>(index);
  switch (table) {
    case kDithers:
      return Hand(imaging::kDitherMethods[i].name);
    case kSchemes:
      return Hand(i < c64::kColourSchemes.size() ? c64::kColourSchemes[i].name : kColourName);
    case kPalettes:
      return Hand(imaging::kPalettes[i].name);
    case kFormatTable:
      return Hand(kFormats[i].name);
    case kFramingTable:
      return Hand(kFramings[i].name);
    case kGravityTable:
      return Hand(kGravities[i].name);
    case kAspectTable:
      return Hand(kAspects[i].name);
    case kGreyTable:
      return Hand(kGreyRules[i].name);
    case kLayoutTable:
      return Hand(kLayouts[i].name);
  }
  return "";
}

const char* qm_caption(int table, int index) {
  if (index < 0 || index >= qm_count(table)) return "";
  const auto i = static_cast<std::size_t>(index);
  switch (table) {
    case kDithers:
      return Hand(imaging::kDitherMethods[i].caption);
    case kSchemes:
      return Hand(i < c64::kColourSchemes.size() ? c64::kColourSchemes[i].caption : kColourCaption);
    case kPalettes: {
      std::string name(imaging::kPalettes[i].name);
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      return Hand(name);
    }
    case kFormatTable:
      return Hand(kFormats[i].caption);
    case kFramingTable:
      return Hand(kFramings[i].caption);
    case kGravityTable:
      return Hand(kGravities[i].caption);
    case kAspectTable:
      return Hand(kAspects[i].caption);
    case kGreyTable:
      return Hand(kGreyRules[i].caption);
    case kLayoutTable:
      return Hand(kLayouts[i].caption);
  }
  return "";
}

int qm_default(int table) {
  if (table == kDithers)
    return static_cast<int>(&imaging::Describe(imaging::DitherMethod::kFloydSteinberg) -
                            imaging::kDitherMethods.data());
  return 0;
}

const char* qm_extension(int format) {
  if (format < 0 || format >= Count(kFormats)) return "";
  return Hand(kFormats[static_cast<std::size_t>(format)].extension);
}

const char* qm_format_option(int format) {
  if (format < 0 || format >= Count(kFormats)) return "";
  const Format& f = kFormats[static_cast<std::size_t>(format)];
  return Hand("-f " + std::string(f.name) + (f.pack ? " --pack" : ""));
}

int qm_format_modes(int format) {
  if (format < 0 || format >= Count(kFormats)) return 0;
  const Format& f = kFormats[static_cast<std::size_t>(format)];
  return (f.grey != nullptr ? 1 : 0) | (f.colour != nullptr ? 2 : 0);
}

std::uint8_t* qm_alloc(int bytes) {
  return bytes > 0 ? new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)] : nullptr;
}

void qm_free(std::uint8_t* buffer) { delete[] buffer; }

int qm_set_rgba(const std::uint8_t* rgba, int width, int height) {
  return Guarded([&](Session& s) {
    Unload(s);  // a picture that fails leaves none, not the one before it
    if (rgba == nullptr || width <= 0 || height <= 0) throw std::invalid_argument("empty picture");
    const bitmap::DecodeLimits limits;
    if (std::uint64_t(width) * std::uint64_t(height) > limits.maxPixels)
      throw std::runtime_error("image is too large (" + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels)");
    // As the converter's readers gather the rows of a picture they decode.
    picture::detail::Gather gather(width, height, picture::detail::Orientation{}, limits.keepWidth,
                                   limits.keepHeight,
                                   picture::detail::ReductionFactor(width, height));
    std::vector<bitmap::Pixel> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* in = rgba + std::size_t{4} * width * y;
      for (int x = 0; x < width; ++x, in += 4)
        row[x] = picture::detail::OverWhite(in[0], in[1], in[2], in[3]);
      gather.Row(y, row.data());
    }
    Load(s, gather.TakeCorner(), gather.TakeWhole(), {});
  });
}

int qm_set_bmp(const std::uint8_t* bytes, int size) {
  return Guarded([&](Session& s) {
    Unload(s);  // a picture that fails leaves none, not the one before it
    const std::span<const std::uint8_t> file(bytes, static_cast<std::size_t>(std::max(size, 0)));
    bitmap::Bitmap corner = bitmap::DecodeBmp(file);
    // The whole as the converter reads it (picture/Decode.h). A fault found only there fails the
    // framings that need the whole, as it does in the converter, which reads only the part its
    // framing needs.
    bitmap::Bitmap whole;
    std::string wholeFailure;
    try {
      const auto decode = [&](const bitmap::DecodeLimits& limits) {
        return bitmap::DecodeBmp(file, limits);
      };
      picture::ReadOptions wholeOnly;
      wholeOnly.corner = false;
      wholeOnly.whole = true;
      whole = picture::detail::ReadBmpPicture(decode, wholeOnly).whole;
    } catch (const std::bad_alloc&) {
      wholeFailure = "out of memory";
    } catch (const std::exception& error) {
      wholeFailure = error.what();
    }
    Load(s, std::move(corner), std::move(whole), std::move(wholeFailure));
  });
}

int qm_convert(int dither, int scheme, int framing, int gravity, int pad, int aspect, int grey,
               int brightness, int contrast, double gamma, int autoLevels, int palette,
               int layout) {
  return Guarded([&](Session& s) {
    const auto in = [](int value, int table) { return value >= 0 && value < qm_count(table); };
    if (!s.loaded) throw std::logic_error("no picture");
    if (!in(dither, kDithers) || !in(scheme, kSchemes) || !in(framing, kFramingTable) ||
        !in(gravity, kGravityTable) || !in(aspect, kAspectTable) || !in(grey, kGreyTable) ||
        brightness < -100 || brightness > 100 || contrast < -100 || contrast > 100 ||
        !(gamma >= 0.2 && gamma <= 5.0) || pad < 0 || pad > 0xFFFFFF || !in(palette, kPalettes) ||
        !in(layout, kLayoutTable))
      throw std::invalid_argument("a setting is out of its range");
    imaging::Adjustments adjustments;
    adjustments.framing = kFramings[static_cast<std::size_t>(framing)].value;
    adjustments.gravity = kGravities[static_cast<std::size_t>(gravity)].value;
    adjustments.pad = static_cast<bitmap::Pixel>(pad);
    adjustments.aspect = kAspects[static_cast<std::size_t>(aspect)].value;
    adjustments.grey = kGreyRules[static_cast<std::size_t>(grey)].value;
    adjustments.brightness = brightness;
    adjustments.contrast = contrast;
    adjustments.gamma = gamma;
    adjustments.autoLevels = autoLevels != 0;
    const bool none = adjustments.framing == imaging::Framing::kNone;
    if (!none && !s.wholeFailure.empty()) throw std::runtime_error(s.wholeFailure);
    const bitmap::Bitmap& picture = none ? s.corner : s.whole;
    const imaging::DitherMethod method =
        imaging::kDitherMethods[static_cast<std::size_t>(dither)].method;
    s.converted = false;
    const bitmap::Bitmap& screen = Screen(s, picture, adjustments);
    imaging::Adjustments tone = adjustments;
    tone.framing = imaging::Framing::kNone;
    s.colour = static_cast<std::size_t>(scheme) == c64::kColourSchemes.size();
    if (s.colour) {
      // As the converter's -s colour (cli/Converter.cpp): framed and toned, then converted for
      // the layout the preview shows; each file is converted again for its own.
      s.colourSettings.layout = kLayouts[static_cast<std::size_t>(layout)].value;
      s.colourSettings.dither = method;
      s.colourSettings.palette = imaging::kPalettes[static_cast<std::size_t>(palette)].id;
      s.framed = imaging::PrepareColour(screen, tone);
      imaging::ConvertColour(s.framed, s.colourSettings, s.colourPicture);
      s.converted = true;
      return;
    }
    s.scheme = static_cast<std::size_t>(scheme);
    // The light the interlace dither works for; the other dithers ignore it.
    s.framed = screen;
    imaging::Convert(screen, method, tone, s.plane, s.fields, imaging::DitherLight(Levels(s)));
    c64::EncodeMci(s.plane, s.mci);
    s.converted = true;
  });
}

const std::uint8_t* qm_output(int format, const char* stem) {
  Session& s = The();
  s.output = {};
  if (!s.converted || format < 0 || format >= Count(kFormats)) {
    Fail(s, "nothing converted");
    return nullptr;
  }
  const int status = Guarded([&](Session& session) {
    const Format& f = kFormats[static_cast<std::size_t>(format)];
    const Build build = session.colour ? f.colour : f.grey;
    if (build == nullptr)
      throw std::invalid_argument("the " + std::string(f.name) +
                                  (session.colour ? " format holds no colour picture"
                                                  : " format holds a colour picture only"));
    if (session.colour) {
      if (f.layout == session.colourSettings.layout) {
        session.colourFile = session.colourPicture;
      } else {
        imaging::ColourSettings settings = session.colourSettings;
        settings.layout = f.layout;
        imaging::ConvertColour(session.framed, settings, session.colourFile);
      }
    }
    session.output = build(session, stem != nullptr ? stem : "");
  });
  return status == 0 ? s.output.data() : nullptr;
}

int qm_output_size() { return static_cast<int>(The().output.size()); }

const std::uint8_t* qm_view(int kind, int palette) {
  Session& s = The();
  if (!s.converted) return nullptr;
  switch (kind) {
    case 0:
      return ToRgba(s, s.framed);
    case 1:
      return s.colour ? nullptr : ToRgba(s, s.fields.even);
    case 2:
      if (palette < 0 || palette >= Count(imaging::kPalettes)) return nullptr;
      if (s.colour) {
        imaging::RenderColourPicture(
            s.colourPicture,
            imaging::PaletteColours(imaging::kPalettes[static_cast<std::size_t>(palette)].id),
            s.colourPreview);
        return ToRgba(s, s.colourPreview);
      }
      imaging::RenderColourPreview(
          s.plane, Levels(s),
          imaging::PaletteColours(imaging::kPalettes[static_cast<std::size_t>(palette)].id),
          s.colourPreview);
      return ToRgba(s, s.colourPreview);
  }
  return nullptr;
}

const char* qm_error() { return The().error.c_str(); }
}
