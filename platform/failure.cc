/*
 * Builds the wording of failures from a call, a path and an error number. systemFailure() joins
 * the three, passing the path through printable() and the number through describeErrno(), which
 * finds its text and lowers its case.
 */
#include "platform/failure.h"

#include <string.h>

#include <cctype>

namespace battery_watch {

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so that a literal \x0a in the text cannot pass for an escaped
    // newline.
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out.push_back(c);
    } else {
      out.append("\\x").push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
    }
  }
  return out;
}

std::string lowerCase(std::string text) {
  // tolower() is undefined for negative values other than EOF, hence the unsigned byte.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string describeErrno(int error) {
  // strerrordesc_np() is the untranslated text, whatever LANG says.
  const char* description = ::strerrordesc_np(error);
  // An error number the library does not know has a null description and is shown by its number.
  return description ? lowerCase(description) : "error " + std::to_string(error);
}

Failure systemFailure(std::string_view call, std::string_view path, int error) {
  std::string text;
  text.reserve(call.size() + path.size() + 32);
  text.append(call).append(" ").append(printable(path)).append(": ").append(describeErrno(error));
  return {std::move(text)};
}

}  // namespace battery_watch
