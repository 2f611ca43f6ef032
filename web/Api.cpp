#include "Api.h"

#include "bitmap/Bitmap.h"
#include "bitmap/BmpReader.h"
#include "c64/C64Picture.h"
#include "c64/Viewer.h"
#include "imaging/Adjustments.h"
#include "imaging/ColourConversion.h"
#include "imaging/Dither.h"
#include "imaging/Framing.h"
#include "imaging/Palette.h"
#include "imaging/SeenFlicker.h"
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

#include "conversion/Conversion.h"
#include "conversion/Formats.h"
#include "conversion/Input.h"
#include "conversion/Moves.h"
#include "conversion/ScreenView.h"

namespace {

using namespace quellmoor;

// A file the page offers: a format of the table, packed or not.
struct PageFormat {
  conversion::Format format;
  bool pack;
};

// A row of a table the page picks from. The row's position is the number the page passes back, and
// qm_convert stores the row's value in the settings, so reordering rows changes what the page's
// indexes mean.
template <typename Value>
struct Named {
  std::string_view name;  // the converter's spelling (cli/Options.cpp)
  std::string_view caption;
  Value value;
};

// The first row is the default here and in the tables below, because qm_default answers 0 for
// them.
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

// Every format of the table, and its packed form after it where it has one; not the screen's
// PNG, which the page shows on its canvas (the module has no PNG encoder).
std::vector<PageFormat> PageFormats() {
  std::vector<PageFormat> formats;
  // The packed form directly follows the plain one, so a page index is not an index into kFormats:
  // if the first two formats are offered and the first packs, the second lands at index 2.
  for (const conversion::FormatInfo& info : conversion::kFormats) {
    if (info.screen) continue;
    formats.push_back({info.format, false});
    if (info.packs) formats.push_back({info.format, true});
  }
  return formats;
}

const std::vector<PageFormat>& Formats() {
  // Built at the first call and never changed afterwards, so references to its rows stay valid and
  // the page's indexes stay the same for the life of the module.
  static const std::vector<PageFormat> formats = PageFormats();
  return formats;
}

// What the page holds: the conversion of the picture (conversion/Conversion.h), as the
// converter's, and what was handed out last.
struct Session {
  conversion::Conversion conversion;
  bool converted = false;
  std::span<const std::uint8_t> output;
  std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t{4} * 320 * 200);
  std::string error;
  std::string text;  // the last string handed out
  // A disk image's picture programs, for the page's choice among them.
  std::vector<std::string> diskPictures;
  // The screen's frames and their flicker map, made for `framesPalette` (-1: not made since the
  // last conversion).
  conversion::PreviewFrames frames;
  std::vector<float> flicker = std::vector<float>(std::size_t{320} * 200);
  int framesPalette = -1;
  bitmap::Bitmap view;
};

Session& The() {
  static Session session;
  return session;
}

// The values are the `table` numbers of the C interface, so the order is fixed by Api.h:
// kFormatTable must stay 3 and kFlickerTable 9.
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
  kFlickerTable,
};

template <typename Range>
int Count(const Range& range) {
  return static_cast<int>(std::size(range));
}

// Returns -1 so that Guarded can pass it straight on as its status.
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

// Copies the text into the session, which gives it the terminating zero a string_view need not
// have and lets callers pass a temporary. The next string handed out overwrites it.
const char* Hand(std::string_view text) {
  Session& s = The();
  s.text = text;
  return s.text.c_str();
}

void Unload(Session& s) {
  s.conversion.Clear();
  s.converted = false;
  s.diskPictures.clear();
  s.framesPalette = -1;
}

// The frames and their seen flicker in palette `palette` (an index into imaging::kPalettes),
// made once a conversion and palette.
void MakeFrames(Session& s, int palette) {
  if (s.framesPalette == palette) return;
  s.framesPalette = -1;
  conversion::RenderFrames(s.conversion, imaging::kPalettes[static_cast<std::size_t>(palette)].id,
                           s.frames);
  imaging::SeenFlickerMap(s.frames.a, s.frames.b, s.flicker, s.frames.columns);
  s.framesPalette = palette;
}

// Takes the picture in two parts, the full-size corner and the reduced whole. A non-empty
// wholeFailure says why the whole could not be read although the corner could.
void Load(Session& s, bitmap::Bitmap corner, bitmap::Bitmap whole, std::string wholeFailure) {
  s.conversion.SetPicture(std::move(corner), std::move(whole), std::move(wholeFailure));
  s.converted = false;
}

// Writes four bytes per pixel into the shared buffer without checking the size, so the picture
// must not exceed 320 x 200. The next call overwrites the result.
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

// Also the bounds check of the other functions: an unknown table counts 0 rows, so no index into
// it passes.
int qm_count(int table) {
  switch (table) {
    case kDithers:
      return Count(imaging::kDitherMethods);
    case kSchemes:
      return Count(c64::kColourSchemes) + 1;  // and colour
    case kPalettes:
      return Count(imaging::kPalettes);
    case kFormatTable:
      return Count(Formats());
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
    case kFlickerTable:
      return Count(imaging::kColourFlickers);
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
      // The index just past the core's schemes is the added colour scheme; qm_caption and
      // qm_convert use the same rule.
      return Hand(i < c64::kColourSchemes.size() ? c64::kColourSchemes[i].name : kColourName);
    case kPalettes:
      return Hand(imaging::kPalettes[i].name);
    case kFormatTable:
      return Hand(conversion::FormatName(Formats()[i].format));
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
    case kFlickerTable:
      return Hand(imaging::kColourFlickers[i].name);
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
      // Raises the first letter by its ASCII distance, so \"pepto\" becomes \"Pepto\". This needs
      // palette names that start with a small ASCII letter.
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      return Hand(name);
    }
    case kFormatTable: {
      const PageFormat& f = Formats()[i];
      const conversion::FormatInfo& info = conversion::Info(f.format);
      // Only the first of the format's extensions is shown, and the packed form differs by the
      // word \"packed\" alone.
      return Hand(std::string(info.caption) + (f.pack ? ", packed (" : " (") +
                  std::string(info.extensions[0]) + ")");
    }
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
    case kFlickerTable:
      return Hand(imaging::kColourFlickers[i].caption);
  }
  return "";
}

// Finds the defaults of dithers and flicker levels from the core's own values rather than fixed
// numbers, so they follow a reordered table. Other tables, and a flicker level that is not found,
// give 0.
int qm_default(int table) {
  // The distance between the described entry and the start of the table is its index, which holds
  // because Describe refers to an entry of that same array.
  if (table == kDithers)
    return static_cast<int>(&imaging::Describe(imaging::DitherMethod::kFloydSteinberg) -
                            imaging::kDitherMethods.data());
  if (table == kFlickerTable)
    for (int i = 0; i < Count(imaging::kColourFlickers); ++i)
      if (imaging::kColourFlickers[static_cast<std::size_t>(i)].level ==
          imaging::ColourSettings{}.flicker)
        return i;
  return 0;
}

const char* qm_extension(int format) {
  if (format < 0 || format >= Count(Formats())) return "";
  const PageFormat& f = Formats()[static_cast<std::size_t>(format)];
  return Hand(conversion::FileExtension(f.format, f.pack));
}

const char* qm_format_option(int format) {
  if (format < 0 || format >= Count(Formats())) return "";
  const PageFormat& f = Formats()[static_cast<std::size_t>(format)];
  return Hand("-f " + std::string(conversion::FormatName(f.format)) + (f.pack ? " --pack" : ""));
}

int qm_format_modes(int format) {
  if (format < 0 || format >= Count(Formats())) return 0;
  const conversion::FormatInfo& info =
      conversion::Info(Formats()[static_cast<std::size_t>(format)].format);
  // Bit 0 stands for grey and bit 1 for colour, so a format with both writers gives 1 | 2 = 3.
  return (info.grey != nullptr ? 1 : 0) | (info.colour != nullptr ? 2 : 0);
}

double qm_aspect_ratio(int aspect) {
  if (aspect < 0 || aspect >= Count(kAspects)) return 0;
  return imaging::PixelWidthOverHeight(kAspects[static_cast<std::size_t>(aspect)].value);
}

std::uint8_t* qm_alloc(int bytes) {
  // Gives null for a size of zero or less and, through nothrow, when memory runs out, so no
  // exception reaches the caller.
  return bytes > 0 ? new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)] : nullptr;
}

// The buffer must come from qm_alloc, as delete[] has to match its new[]; null does nothing.
void qm_free(std::uint8_t* buffer) { delete[] buffer; }

int qm_set_rgba(const std::uint8_t* rgba, int width, int height) {
  return Guarded([&](Session& s) {
    Unload(s);  // a picture that fails leaves none, not the one before it
    if (rgba == nullptr || width <= 0 || height <= 0) throw std::invalid_argument("empty picture");
    const bitmap::DecodeLimits limits;
    // Multiplied in 64 bits because the product can pass an int: 70,000 x 70,000 is 4,900,000,000.
    // The sign check above must come first, or a negative side would turn into a huge unsigned
    // one.
    if (std::uint64_t(width) * std::uint64_t(height) > limits.maxPixels)
      throw std::runtime_error("image is too large (" + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels)");
    // As the converter's readers gather the rows of a picture they decode.
    picture::detail::Gather gather(width, height, picture::detail::Orientation{}, limits.keepWidth,
                                   limits.keepHeight,
                                   picture::detail::ReductionFactor(width, height));
    // One row is reused for the whole picture. Each pixel is laid over white before Gather sees
    // it, so transparency is settled before the picture is reduced.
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
    // What the browser does not decode is ours: a BMP, or no picture at all.
    if (!picture::BeginsAsBmp(file)) throw picture::NotAPicture(file);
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

int qm_is_c64(const std::uint8_t* bytes, int size, const char* name) {
  if (bytes == nullptr || size < 0) return 0;
  return conversion::IsC64Input({bytes, static_cast<std::size_t>(size)},
                                name != nullptr ? name : "")
             ? 1
             : 0;
}

int qm_set_c64(const std::uint8_t* bytes, int size, const char* name) {
  return qm_set_c64_program(bytes, size, name, nullptr);
}

int qm_set_c64_program(const std::uint8_t* bytes, int size, const char* name, const char* program) {
  return Guarded([&](Session& s) {
    Unload(s);  // a picture that fails leaves none, not the one before it
    const std::span<const std::uint8_t> file(bytes, static_cast<std::size_t>(std::max(size, 0)));
    const std::string_view fileName = name != nullptr ? name : "";
    std::optional<std::string_view> wanted;
    if (program != nullptr && *program != '\0') wanted = program;
    // By the rule every shell tells inputs apart by; bytes the rule gives the picture reader get
    // the C64 reader's own refusal here.
    std::unique_ptr<c64::C64PictureFile> picture = conversion::ReadC64Input(file, fileName, wanted);
    if (!picture) picture = c64::ReadC64Picture(file, fileName, wanted);
    if (picture->format == c64::C64Format::kDiskImage) s.diskPictures = c64::DiskPictureNames(file);
    s.conversion.SetC64Picture(std::move(picture));
  });
}

int qm_disk_pictures() { return Count(The().diskPictures); }

const char* qm_disk_picture(int index) {
  const std::vector<std::string>& names = The().diskPictures;
  return index >= 0 && index < Count(names) ? Hand(names[static_cast<std::size_t>(index)]) : "";
}

const char* qm_program_name() {
  const c64::C64PictureFile* file = The().conversion.C64();
  return Hand(file != nullptr ? file->programName : std::string());
}

const char* qm_description() {
  const c64::C64PictureFile* file = The().conversion.C64();
  return Hand(file != nullptr ? file->description : std::string());
}

int qm_convert(int dither, int scheme, int framing, int gravity, int pad, int aspect, int grey,
               int brightness, int contrast, double gamma, int autoLevels, int palette, int layout,
               int flicker) {
  return Guarded([&](Session& s) {
    const auto in = [](int value, int table) { return value >= 0 && value < qm_count(table); };
    if (!s.conversion.HasPicture()) throw std::logic_error("no picture");
    if (!in(dither, kDithers) || !in(scheme, kSchemes) || !in(framing, kFramingTable) ||
        !in(gravity, kGravityTable) || !in(aspect, kAspectTable) || !in(grey, kGreyTable) ||
        brightness < -100 || brightness > 100 || contrast < -100 || contrast > 100 ||
        !(gamma >= 0.2 && gamma <= 5.0) || pad < 0 || pad > 0xFFFFFF || !in(palette, kPalettes) ||
        !in(layout, kLayoutTable) || !in(flicker, kFlickerTable))
      throw std::invalid_argument("a setting is out of its range");
    conversion::Settings settings;
    imaging::Adjustments& adjustments = settings.adjustments;
    adjustments.framing = kFramings[static_cast<std::size_t>(framing)].value;
    adjustments.gravity = kGravities[static_cast<std::size_t>(gravity)].value;
    adjustments.pad = static_cast<bitmap::Pixel>(pad);
    adjustments.aspect = kAspects[static_cast<std::size_t>(aspect)].value;
    adjustments.grey = kGreyRules[static_cast<std::size_t>(grey)].value;
    adjustments.brightness = brightness;
    adjustments.contrast = contrast;
    adjustments.gamma = gamma;
    adjustments.autoLevels = autoLevels != 0;
    settings.dither = imaging::kDitherMethods[static_cast<std::size_t>(dither)].method;
    settings.colour = static_cast<std::size_t>(scheme) == c64::kColourSchemes.size();
    if (!settings.colour) settings.scheme = static_cast<std::size_t>(scheme);
    // The colour conversion is made for the layout the preview shows; each file is converted
    // again for its own. The grey conversion ignores both.
    settings.colourSettings.layout = kLayouts[static_cast<std::size_t>(layout)].value;
    settings.colourSettings.palette = imaging::kPalettes[static_cast<std::size_t>(palette)].id;
    settings.colourSettings.flicker =
        imaging::kColourFlickers[static_cast<std::size_t>(flicker)].level;
    s.converted = false;
    s.framesPalette = -1;
    s.conversion.SetSettings(settings);
    // A C64 picture is shown as it is: converted again only for a file that cannot hold it.
    if (s.conversion.C64() != nullptr) {
      s.converted = true;
      return;
    }
    // Converted now, so that a failure is this call's, with the preview and the MCI image the
    // page asks for next (what the worker times).
    if (settings.colour) {
      s.conversion.Colour();
    } else {
      s.conversion.Fields();
      s.conversion.Mci();
    }
    s.converted = true;
  });
}

const std::uint8_t* qm_output(int format, const char* stem) {
  Session& s = The();
  // Emptied first, so that qm_output_size gives 0 when this call fails.
  s.output = {};
  if (!s.converted || format < 0 || format >= Count(Formats())) {
    Fail(s, "nothing converted");
    return nullptr;
  }
  const int status = Guarded([&](Session& session) {
    const PageFormat& f = Formats()[static_cast<std::size_t>(format)];
    conversion::FileOptions options;
    options.pack = f.pack;
    options.stem = stem != nullptr ? stem : "";
    if (const c64::C64PictureFile* file = session.conversion.C64()) {
      // Converted again, where it must be, as the converter converts it: in colour without -s
      // for a colour picture, and always for a format that holds nothing else.
      conversion::Settings settings = session.conversion.GetSettings();
      // The page's own choice is remembered because settings.colour is overwritten for this one
      // file. The greyscale scheme counts as no choice, so ReconvertsInColour sees schemeChosen
      // false for it.
      const bool colourChosen = settings.colour;
      const bool schemeChosen = colourChosen || settings.scheme != c64::kGreyscale;
      // A format that cannot hold grey is converted in colour whatever the page chose.
      settings.colour =
          conversion::ReconvertsInColour(*file, f.format, colourChosen, schemeChosen) ||
          !conversion::HoldsGrey(conversion::Info(f.format));
      session.conversion.SetSettings(settings);
      session.output = session.conversion.Bytes(f.format, options);
      // Puts the page's choice back once the file is made, since qm_view and the next qm_output
      // read it from these settings.
      settings.colour = colourChosen;
      session.conversion.SetSettings(settings);
      return;
    }
    session.output = session.conversion.Bytes(f.format, options);
  });
  return status == 0 ? s.output.data() : nullptr;
}

int qm_output_size() { return static_cast<int>(The().output.size()); }

const std::uint8_t* qm_view(int kind, int palette) {
  Session& s = The();
  if (!s.converted) return nullptr;
  const bool colour = s.conversion.GetSettings().colour;
  try {
    // The frames and the flicker map, of a C64 picture too.
    if (kind >= 3 && kind <= 5) {
      if (palette < 0 || palette >= Count(imaging::kPalettes)) return nullptr;
      MakeFrames(s, palette);
      if (kind == 3) return ToRgba(s, s.frames.a);
      if (kind == 4) return ToRgba(s, s.frames.b);
      conversion::RenderFlickerMap(
          s.conversion.ColourView(imaging::kPalettes[static_cast<std::size_t>(palette)].id),
          s.flicker, s.view);
      return ToRgba(s, s.view);
    }
    // A C64 picture: what a PAL screen shows of it, in every view (the colour view's in its
    // palette, the others in the settings').
    if (s.conversion.C64() != nullptr) {
      const imaging::PaletteId id = kind == 2 && palette >= 0 && palette < Count(imaging::kPalettes)
                                        ? imaging::kPalettes[static_cast<std::size_t>(palette)].id
                                        : s.conversion.GetSettings().colourSettings.palette;
      return ToRgba(s, s.conversion.ColourView(id));
    }
    switch (kind) {
      case 0:
        return ToRgba(s, colour ? s.conversion.Prepared() : s.conversion.Framed());
      case 1:
        return colour ? nullptr : ToRgba(s, s.conversion.Fields().even);
      case 2:
        if (palette < 0 || palette >= Count(imaging::kPalettes)) return nullptr;
        return ToRgba(
            s, s.conversion.ColourView(imaging::kPalettes[static_cast<std::size_t>(palette)].id));
    }
  } catch (const std::exception& error) {
    Fail(s, error.what());
  }
  return nullptr;
}

double qm_seen_flicker(int palette) {
  Session& s = The();
  if (!s.converted || palette < 0 || palette >= Count(imaging::kPalettes)) return -1;
  try {
    MakeFrames(s, palette);
    return imaging::MeanOverColumns(s.flicker, s.frames.columns);
  } catch (const std::exception& error) {
    Fail(s, error.what());
  }
  return -1;
}

const char* qm_error() { return The().error.c_str(); }
}
