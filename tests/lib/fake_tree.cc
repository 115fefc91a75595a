// Lays out the fuzzer's bytes as a power-supply class through the trees'
// builder (power_supply_tree.h), and judges a failure's text by the forms the
// manual's OUTPUT lists.
#include "fake_tree.h"

#include <array>
#include <string>

#include "power_supply_tree.h"

namespace battery_watch::fuzz {
namespace {

namespace fs = std::filesystem;

// Hands out the fuzz input a piece at a time, then zeros.
class Bytes {
 public:
  // Keeps the pointer only, so the caller's buffer must stay alive as long as this object.
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The zeros after the end let short input still finish a tree: an attribute reached then draws 0
  // and is absent, and an entry reached then is a dangling link.
  std::uint8_t next() { return used_ < size_ ? data_[used_++] : 0; }

  // The first byte picks the length: with `most` 10, a byte of 25 asks for 25 % 11 = 3 characters.
  std::string text(std::size_t most) {
    const std::size_t length = std::min<std::size_t>(next() % (most + 1), size_ - used_);
    std::string out(reinterpret_cast<const char*>(data_ + used_), length);
    used_ += length;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// buildTree() spends bytes on these in this order, so adding or moving one changes the tree that a
// stored input builds.
constexpr std::array<std::string_view, 17> kAttributes = {
    "type",
    "status",
    "energy_now",
    "energy_full",
    "energy_full_design",
    "power_now",
    "power_avg",
    "charge_now",
    "charge_full",
    "charge_full_design",
    "current_now",
    "current_avg",
    "voltage_now",
    "voltage_avg",
    "voltage_ocv",
    "voltage_max_design",
    "voltage_min_design",
};
// Whole file contents, newlines included, picked by a byte modulo the size: 14 gives index 2,
// "Discharging\n".
constexpr std::array<std::string_view, 12> kLikely = {
    "Battery\n", "Mains\n", "Discharging\n", "Charging\n", "Full\n",      "Not charging\n",
    "unknown\n", "0\n",     "15000000\n",    "-42\n",      "100000000\n", "1e5\n",
};

// Fills one attribute: absent, likely, arbitrary, empty, huge, or not a file.
void makeAttribute(Bytes& bytes, const testing::PowerSupplyTree& tree, const std::string& supply,
                   const std::string& attribute) {
  // Likely values hold two of the ten numbers, so they come up about twice as often as each other
  // kind.
  switch (bytes.next() % 10) {
    case 0:
      return;
    case 1:
    case 2:
      tree.set(supply, attribute, kLikely[bytes.next() % kLikely.size()]);
      return;
    case 3:
      tree.set(supply, attribute, bytes.text(24));
      return;
    case 4:
      tree.make(supply, attribute, testing::Odd::Empty);
      return;
    case 5:
      // One digit repeated 4097 times: the content is still a number in form, and only its length
      // is odd.
      tree.set(supply, attribute, std::string(4097, static_cast<char>('0' + bytes.next() % 10)));
      return;
    case 6:
      tree.make(supply, attribute, testing::Odd::Folder);
      return;
    case 7:
      tree.make(supply, attribute, testing::Odd::DanglingLink);
      return;
    case 8:
      tree.make(supply, attribute, testing::Odd::LinkLoop);
      return;
    default:
      // Only 9 gets here, since the modulus leaves 0 to 9.
      tree.make(supply, attribute, testing::Odd::Fifo);
      return;
  }
}

// Turns fuzz bytes into one path component: "a/b" becomes "a_b", and an empty name at index 2
// becomes "BAT2". Names may still repeat between entries.
std::string entryName(Bytes& bytes, int index) {
  std::string name = bytes.text(10);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  // "." and ".." would stand for the class folder or its parent, and makeOdd() would then run its
  // remove_all on those.
  if (name.empty() || name == "." || name == "..") name = "BAT" + std::to_string(index);
  return name;
}

}  // namespace

// Bytes are spent in a fixed order: the class's state, the number of entries, then for each entry
// its name, its kind and, for a real supply, the folder flag and the attributes. The same bytes
// thus ask for the same tree.
void buildTree(const std::uint8_t* data, std::size_t size, const fs::path& root) {
  std::error_code ignored;
  // This must come before the tree is constructed, since its constructor keeps folders that are
  // already there along with what they hold.
  fs::remove_all(root, ignored);
  const testing::PowerSupplyTree tree(root);
  Bytes bytes(data, size);
  // Empty input draws 0 here and so gives a tree without its class folder.
  switch (bytes.next() % 8) {
    case 0:
      tree.removeClass();
      return;
    case 1:
      tree.classIsAFile();
      return;
    default:
      break;
  }
  const int entries = bytes.next() % 6;
  for (int i = 0; i < entries; ++i) {
    const std::string name = entryName(bytes, i);
    switch (bytes.next() % 6) {
      case 0:
        tree.addOddEntry(name, testing::Odd::DanglingLink);
        // This continues the loop over entries, not the switch: an odd entry is no supply folder
        // and takes no attributes.
        continue;
      case 1:
        tree.addOddEntry(name, testing::Odd::LinkLoop);
        continue;
      case 2:
        tree.addOddEntry(name, testing::Odd::File);
        continue;
      default:
        // One byte value in three makes a plain folder, the others a link into devices/. If the
        // name repeats an earlier entry, add() leaves that entry as it stands.
        tree.add(name, {}, /*asFolder=*/bytes.next() % 3 == 0);
        for (const std::string_view attribute : kAttributes) {
          makeAttribute(bytes, tree, name, std::string(attribute));
        }
    }
  }
}

namespace {

// In field order, which isPartial() relies on: it moves only forward through this list.
constexpr std::array<std::string_view, 7> kLabels = {
    "State", "Current", "Full", "Design", "ChargeRate", "Voltage", "DesignVoltage",
};

// Takes space to tilde only, so a newline or a byte of 0x7f and up fails the whole text.
bool isPrintable(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  }
  return true;
}

// The system's words for an errno, or ours for a file: lower case, like "no such file or
// directory".
bool isPlainWords(std::string_view text) {
  // Without this an empty ending, as in "open <path>: ", would pass the loop below.
  if (text.empty()) return false;
  for (const char c : text) {
    if (!(c >= 'a' && c <= 'z') && c != ' ' && c != '/' && c != '-') return false;
  }
  return true;
}

// Judges the text after one label. Apart from an invalid state, a cause must name a path below the
// class folder, hence the "/" after `classPath`.
bool isCause(std::string_view cause, std::string_view classPath) {
  if (cause.starts_with("Invalid state `")) return cause.ends_with("`");
  for (const std::string_view call : {"open ", "read ", "parse ", "convert "}) {
    if (!cause.starts_with(std::string(call) + std::string(classPath) + "/")) continue;
    if (call == "parse ") {
      // The quoted number itself is not checked, since it can be whatever the attribute held.
      return cause.ends_with("\"") && cause.find(": invalid number \"") != std::string_view::npos;
    }
    if (call == "convert ") {
      return cause.ends_with("\" is not positive") &&
             cause.find(": voltage \"") != std::string_view::npos;
    }
    // The last ": " is taken because a supply's name may hold one too: "open /c/BAT: 0/type:
    // permission denied" must yield "permission denied". The words themselves can hold no colon.
    const std::size_t colon = cause.rfind(": ");
    return colon != std::string_view::npos && isPlainWords(cause.substr(colon + 2));
  }
  return false;
}

// Matches "Label:cause Label:cause}" from `text`, with labels after `first`.
bool isPartial(std::string_view text, std::size_t first, std::string_view classPath) {
  for (std::size_t label = first; label < kLabels.size(); ++label) {
    // The colon keeps "Design" from matching the start of "DesignVoltage:".
    const std::string head = std::string(kLabels[label]) + ":";
    if (!text.starts_with(head)) continue;
    const std::string_view rest = text.substr(head.size());
    if (rest.ends_with("}") && isCause(rest.substr(0, rest.size() - 1), classPath)) return true;
    // A cause can itself hold text like " Full:", from a name or a value, so each place where a
    // later label appears is tried as the split. In "Current:A Full:B}" the split falls after A,
    // and "Full:B}" is matched in turn from label 2. The first label always rises, which rules out
    // repeats and ends the recursion.
    for (std::size_t next = label + 1; next < kLabels.size(); ++next) {
      const std::string separator = " " + std::string(kLabels[next]) + ":";
      for (std::size_t at = rest.find(separator); at != std::string_view::npos;
           at = rest.find(separator, at + 1)) {
        if (isCause(rest.substr(0, at), classPath) &&
            isPartial(rest.substr(at + 1), next, classPath))
          return true;
      }
    }
  }
  return false;
}

}  // namespace

bool isPromisedFailure(std::string_view text, std::string_view classPath) {
  if (!isPrintable(text)) return false;
  constexpr std::string_view kFatal = "Could not retrieve battery info: `";
  if (text.starts_with(kFatal) && text.ends_with("`")) {
    // For a text equal to kFatal the length wraps round to the largest size_t; substr() cuts it to
    // what is there, and the empty cause is refused.
    const std::string_view cause = text.substr(kFatal.size(), text.size() - kFatal.size() - 1);
    return cause == "Not found" || cause == "All fields had not nil errors" ||
           cause.starts_with("open " + std::string(classPath) + ": ") ||
           cause.starts_with("readdir " + std::string(classPath) + ": ");
  }
  // At least one label is needed, so "{}" is refused.
  return text.starts_with("{") && isPartial(text.substr(1), 0, classPath);
}

}  // namespace battery_watch::fuzz
