#include "platform/battery.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace battery_watch {
namespace {

// Every attribute we read is one short line; anything longer is not ours.
using Buffer = std::array<char, 64>;

// A value that could not be obtained. `missing` says its file does not exist,
// which is when a fallback attribute's cause is the better one to report.
struct Miss {
  Failure failure;
  bool missing = false;
};
using Number = std::expected<double, Miss>;

Failure notFound() { return {"Could not retrieve battery info: `Not found`"}; }

// The power-supply class folder, held open so that each attribute costs one
// openat() relative to it, and named in full only when something fails.
class SupplyClass {
 public:
  SupplyClass(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  std::string pathOf(std::string_view entry, std::string_view attribute) const {
    std::string path = path_;
    path.append("/").append(entry).append("/").append(attribute);
    return path;
  }

  // Reads <entry>/<attribute> whole into `buffer`.
  std::expected<std::string_view, Miss> read(std::string_view entry, std::string_view attribute,
                                             Buffer& buffer) const {
    // Entry names come from getdents64(), so they are at most NAME_MAX bytes.
    std::array<char, NAME_MAX + 32> relative;
    char* end = std::copy(entry.begin(), entry.end(), relative.data());
    *end++ = '/';
    end = std::copy(attribute.begin(), attribute.end(), end);
    *end = '\0';

    UniqueFd fd(::openat(fd_.get(), relative.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
      const int error = errno;
      return std::unexpected(
          Miss{systemFailure("open", pathOf(entry, attribute), error), error == ENOENT});
    }
    ssize_t size;
    do {
      size = ::read(fd.get(), buffer.data(), buffer.size());
    } while (size < 0 && errno == EINTR);
    if (size < 0)
      return std::unexpected(Miss{systemFailure("read", pathOf(entry, attribute), errno)});
    if (size == 0) return std::unexpected(fault(entry, attribute, "file is empty"));
    if (static_cast<size_t>(size) == buffer.size())
      return std::unexpected(fault(entry, attribute, "file is too long"));
    return std::string_view(buffer.data(), static_cast<size_t>(size));
  }

  Miss fault(std::string_view entry, std::string_view attribute, std::string_view what) const {
    return {{"read " + printable(pathOf(entry, attribute)) + ": " + std::string(what)}};
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

Result<std::vector<std::string>> listEntries(const SupplyClass& supplies) {
  std::vector<std::string> names;
  alignas(dirent64) std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t size = ::getdents64(supplies.fd(), buffer.data(), buffer.size());
    if (size < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemFailure("readdir", supplies.path(), errno));
    }
    if (size == 0) break;
    for (size_t offset = 0; offset < static_cast<size_t>(size);) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
      offset += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
  // std::string compares through char_traits<char>, i.e. as unsigned bytes: byte order.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<BatteryState> stateNamed(std::string_view text) {
  static constexpr std::pair<std::string_view, BatteryState> kStates[] = {
      {"Unknown", BatteryState::Unknown},
      {"Empty", BatteryState::Empty},
      {"Full", BatteryState::Full},
      {"Charging", BatteryState::Charging},
      {"Discharging", BatteryState::Discharging},
  };
  for (const auto& [name, state] : kStates) {
    if (text.size() == name.size() && ::strncasecmp(text.data(), name.data(), name.size()) == 0)
      return state;
  }
  return std::nullopt;
}

std::string_view withoutNewline(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

// The attributes of one battery, each read at most once per reading.
//
// Where each value comes from (energy in µWh, charge in µAh, power in µW,
// current in µA, voltage in µV):
//   State          status
//   Current        energy_now,         else charge_now × design voltage
//   Full           energy_full,        else charge_full × design voltage
//   Design         energy_full_design, else charge_full_design × design voltage
//   ChargeRate     power_now,          else current_now × design voltage
//   Voltage        voltage_now
//   DesignVoltage  voltage_max_design, else voltage_min_design, else voltage_now
class Battery {
 public:
  Battery(const SupplyClass& supplies, std::string_view name) : supplies_(supplies), name_(name) {}

  Result<BatteryState> state() const {
    Buffer buffer;
    auto text = supplies_.read(name_, "status", buffer);
    if (!text) return std::unexpected(text.error().failure);
    const std::string_view status = withoutNewline(*text);
    if (auto state = stateNamed(status)) return *state;
    return std::unexpected(Failure{"Invalid state `" + printable(status) + "`"});
  }

  Number fromEnergyOrCharge(std::string_view energyAttribute, std::string_view chargeAttribute) {
    return orElse(number(energyAttribute, 1000), [&] { return fromCharge(chargeAttribute); });
  }

  Number voltage() {
    if (!voltage_) voltage_ = number("voltage_now", 1'000'000);
    return *voltage_;
  }

  Number designVoltage() {
    if (!designVoltage_) {
      designVoltage_ = orElse(number("voltage_max_design", 1'000'000), [&] {
        return orElse(number("voltage_min_design", 1'000'000), [&] { return voltage(); });
      });
    }
    return *designVoltage_;
  }

  // µAh or µA, turned into mWh or mW.
  Number fromCharge(std::string_view attribute) {
    Number charge = number(attribute, 1000);
    if (!charge) return charge;
    Number volts = designVoltage();
    if (!volts) return volts;
    return *charge * *volts;
  }

 private:
  // Returns `first` if it holds a value, else what `second()` gives; when both
  // fail, the cause of a file that exists but is wrong wins over a missing one.
  template <typename Fallback>
  static Number orElse(Number first, Fallback second) {
    if (first) return first;
    Number other = second();
    if (other || first.error().missing) return other;
    return first;
  }

  // Reads a decimal integer attribute and divides it by `divisor`.
  Number number(std::string_view attribute, double divisor) const {
    Buffer buffer;
    auto text = supplies_.read(name_, attribute, buffer);
    if (!text) return std::unexpected(text.error());
    const std::string_view digits = withoutNewline(*text);
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
      return std::unexpected(Miss{{"parse " + printable(supplies_.pathOf(name_, attribute)) +
                                   ": invalid number \"" + printable(digits) + "\""}});
    }
    return static_cast<double>(value) / divisor;
  }

  const SupplyClass& supplies_;
  std::string_view name_;
  std::optional<Number> voltage_;
  std::optional<Number> designVoltage_;
};

}  // namespace

Result<BatteryReading> readBattery(int index, std::string_view sysfsRoot) {
  std::string path(sysfsRoot);
  path.append("/class/power_supply");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    return std::unexpected(Failure{"Could not retrieve battery info: `" +
                                   systemFailure("open", path, errno).text + "`"});
  }
  const SupplyClass supplies(std::move(fd), std::move(path));
  auto names = listEntries(supplies);
  if (!names) {
    return std::unexpected(
        Failure{"Could not retrieve battery info: `" + names.error().text + "`"});
  }

  const std::string* found = nullptr;
  int batteries = 0;
  for (const std::string& name : *names) {
    Buffer buffer;
    auto type = supplies.read(name, "type", buffer);
    if (type && *type == "Battery\n" && batteries++ == index) {
      found = &name;
      break;
    }
  }
  if (found == nullptr) return std::unexpected(notFound());

  Battery battery(supplies, *found);
  BatteryReading reading;
  std::string failed = "{";
  int failures = 0;
  const auto take = [&](std::string_view label, const Number& value, double& field) {
    if (value) {
      field = *value;
      return;
    }
    ++failures;
    failed.append(label).append(":").append(value.error().failure.text).append(" ");
  };

  if (auto state = battery.state()) {
    reading.state = *state;
  } else {
    ++failures;
    failed.append("State:").append(state.error().text).append(" ");
  }
  take("Current", battery.fromEnergyOrCharge("energy_now", "charge_now"), reading.current);
  take("Full", battery.fromEnergyOrCharge("energy_full", "charge_full"), reading.full);
  take("Design", battery.fromEnergyOrCharge("energy_full_design", "charge_full_design"),
       reading.design);
  take("ChargeRate", battery.fromEnergyOrCharge("power_now", "current_now"), reading.chargeRate);
  take("Voltage", battery.voltage(), reading.voltage);
  take("DesignVoltage", battery.designVoltage(), reading.designVoltage);

  if (failures == 0) return reading;
  if (failures == 7)
    return std::unexpected(
        Failure{"Could not retrieve battery info: `All fields had not nil errors`"});
  failed.back() = '}';
  return std::unexpected(Failure{std::move(failed)});
}

}  // namespace battery_watch
