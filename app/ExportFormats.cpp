/*
 * Supplies the table of export choices for a save dialog and tests a file name against one of
 * them. Eight entries take their words from conversion::Info; the colour preview is written out by
 * hand and has no conversion format, which is how AcceptsName tells it apart.
 */
#include "ExportFormats.h"

#include <string>

namespace quellmoor::app {

const std::array<ExportFormatInfo, 9>& ExportFormats() {
  // The words and extensions of the table's formats, kept for the program's life.
  struct Texts {
    std::string filter;
    std::string extension;
    std::string name;
  };
  // Built once, on the first call, and declared before `formats`, whose entries point into these
  // strings.
  static const std::array<Texts, 8> texts = [] {
    std::array<Texts, 8> made;
    // The order must match the texts[0] to texts[7] used below, or a format gets another's words.
    const conversion::Format formats[] = {
        conversion::Format::kKoala,  conversion::Format::kDrazlace, conversion::Format::kTruePaint,
        conversion::Format::kD64,    conversion::Format::kFli,      conversion::Format::kIfli,
        conversion::Format::kFliPrg, conversion::Format::kIfliPrg};
    for (std::size_t i = 0; i < made.size(); ++i) {
      const conversion::FormatInfo& info = conversion::Info(formats[i]);
      const std::string extension(info.extensions[0]);
      // Just the first extension goes into the filter, as \"caption (*extension)\".
      made[i] = {std::string(info.caption) + " (*" + extension + ")", extension,
                 std::string(info.what)};
    }
    return made;
  }();
  // `text` has to be a reference to the static array: pointers into a copy would dangle as soon as
  // the lambda returned.
  const auto entry = [](ExportFormat format, conversion::Format written, const Texts& text) {
    return ExportFormatInfo{format, text.filter.c_str(), text.extension.c_str(), text.name.c_str(),
                            written};
  };
  static const std::array<ExportFormatInfo, 9> formats = {{
      entry(ExportFormat::kKoala, conversion::Format::kKoala, texts[0]),
      entry(ExportFormat::kDrazlace, conversion::Format::kDrazlace, texts[1]),
      entry(ExportFormat::kTruePaint, conversion::Format::kTruePaint, texts[2]),
      entry(ExportFormat::kDiskImage, conversion::Format::kD64, texts[3]),
      entry(ExportFormat::kFli, conversion::Format::kFli, texts[4]),
      entry(ExportFormat::kIfli, conversion::Format::kIfli, texts[5]),
      entry(ExportFormat::kFliProgram, conversion::Format::kFliPrg, texts[6]),
      entry(ExportFormat::kIfliProgram, conversion::Format::kIfliPrg, texts[7]),
      {ExportFormat::kColourPreview, "Colour preview (*.png)", ".png", "Colour preview",
       std::nullopt},
  }};
  return formats;
}

bool AcceptsName(const ExportFormatInfo& format, const QString& fileName) {
  if (!format.written)
    return fileName.endsWith(QLatin1String(format.extension), Qt::CaseInsensitive);
  return conversion::HasExtension(fileName.toStdString(), *format.written);
}

}  // namespace quellmoor::app
