#pragma once
// What File → Export... offers: the formats of conversion::kFormats that the File menu has no
// item of, then the colour preview as a PNG.

#include <QString>

#include <array>
#include <optional>

#include "conversion/Formats.h"

namespace quellmoor::app {

// One filter of the Export dialog each, in this order.
enum class ExportFormat {
  kKoala,
  kDrazlace,
  kTruePaint,
  kDiskImage,
  kFli,
  kIfli,
  kFliProgram,
  kIfliProgram,
  kColourPreview
};

struct ExportFormatInfo {
  ExportFormat format;
  const char* filter;     // the dialog's filter: the caption and the extension written
  const char* extension;  // appended to a chosen name that ends in none the format accepts
  const char* name;       // in the status texts
  std::optional<conversion::Format> written;  // none: the colour preview
};

// Made from conversion::kFormats once, in ExportFormat's order.
const std::array<ExportFormatInfo, 9>& ExportFormats();
inline const std::array<ExportFormatInfo, 9>& kExportFormats = ExportFormats();

// Whether `fileName` ends in an extension `format` accepts (conversion::HasExtension), in any
// mix of cases.
bool AcceptsName(const ExportFormatInfo& format, const QString& fileName);

}  // namespace quellmoor::app
