#include "Banner.h"

#include <QFile>
#include <QString>

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

namespace quellmoor::app {

namespace {

// libjpeg reports errors through a callback that must not return. It runs inside C code, so it
// leaves by longjmp rather than by throwing; every function that calls into libjpeg sets the
// jump point itself and keeps no object with a destructor between setjmp and the library call.
struct ErrorManager {
  jpeg_error_mgr base;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  errors->base.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
  // Level -1 is corrupt data that libjpeg would patch over with grey; a damaged picture fails.
  if (level < 0) OnError(info);
}

struct Decoder {
  jpeg_decompress_struct info{};
  ErrorManager errors{};

  Decoder() {
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
  }
  ~Decoder() { jpeg_destroy_decompress(&info); }  // safe on a structure never fully created
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

bool StartDecoding(Decoder& decoder, const unsigned char* data, unsigned long size) {
  if (setjmp(decoder.errors.jump)) return false;
  jpeg_create_decompress(&decoder.info);
  jpeg_mem_src(&decoder.info, data, size);
  jpeg_read_header(&decoder.info, TRUE);
  decoder.info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decoder.info);
  return true;
}

bool ReadRows(Decoder& decoder, unsigned char* firstRow, std::ptrdiff_t stride) {
  if (setjmp(decoder.errors.jump)) return false;
  while (decoder.info.output_scanline < decoder.info.output_height) {
    JSAMPROW row = firstRow + stride * static_cast<std::ptrdiff_t>(decoder.info.output_scanline);
    jpeg_read_scanlines(&decoder.info, &row, 1);
  }
  jpeg_finish_decompress(&decoder.info);
  return true;
}

[[noreturn]] void Fail(const QString& reason) {
  throw BannerError(
      QStringLiteral("The banner picture cannot be decoded: %1").arg(reason).toStdString());
}

}  // namespace

QImage DecodeJpeg(QByteArrayView jpeg) {
  Decoder decoder;
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  if (!StartDecoding(decoder, data, static_cast<unsigned long>(jpeg.size())))
    Fail(QString::fromLocal8Bit(decoder.errors.message));
  if (decoder.info.output_components != 3) Fail(QStringLiteral("not an RGB picture"));

  QImage image(static_cast<int>(decoder.info.output_width),
               static_cast<int>(decoder.info.output_height), QImage::Format_RGB888);
  if (image.isNull()) Fail(QStringLiteral("too little memory"));
  if (!ReadRows(decoder, image.bits(), image.bytesPerLine()))
    Fail(QString::fromLocal8Bit(decoder.errors.message));
  return image;
}

QByteArray StoredBanner() {
  QFile file(QStringLiteral(":/banner.jpg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QIcon MainIcon() { return QIcon(QStringLiteral(":/quellmoor.png")); }

}  // namespace quellmoor::app
