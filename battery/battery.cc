#include "battery/battery.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <expected>
#include <optional>
#include <string>

#include "battery/product.h"

namespace battery_watch {
namespace {

Failure fatal(std::string_view cause) {
  std::string text = "Could not retrieve battery info: `";
  text.append(cause).append("`");
  return {std::move(text)};
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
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
    if (equalIgnoringCase(text, name)) return state;
  }
  return std::nullopt;
}

std::string_view withoutNewline(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

// Why one source of a value gave none: its file gave no text, or a text that
// is no use. It is put into words only when it is reported, since another
// source often makes up for it.
struct SourceMiss {
  enum class Kind { Unread, Parse, NotPositive, State };
  Kind kind;
  std::string_view attribute;  // a literal: names the file
  AttributeMiss unread = {};   // Unread: why the file gave no text
  std::string text = {};       // Parse, NotPositive: the number; State: the status
  bool converting = false;     // the charge or current was read, its voltage failed

  static SourceMiss of(const AttributeMiss& miss) { return {Kind::Unread, miss.attribute, miss}; }

  // A missing file tells less than one that is there but wrong.
  bool missing() const { return kind == Kind::Unread && unread.missing() && !converting; }

  // The cause as the user reads it, for the attribute at `path`: the file's
  // own (see AttributeMiss), or
  //   parse <path>: invalid number "<text>",
  //   convert <path>: voltage "<text>" is not positive, Invalid state `<text>`
  std::string describe(std::string_view path) const {
    switch (kind) {
      case Kind::Unread:
        return unread.describe(path);
      case Kind::Parse:
        return "parse " + printable(path) + ": invalid number \"" + printable(text) + "\"";
      case Kind::NotPositive:
        return "convert " + printable(path) + ": voltage \"" + printable(text) +
               "\" is not positive";
      case Kind::State:
        return "Invalid state `" + printable(text) + "`";
    }
    return {};
  }
};

template <typename T>
using Source = std::expected<T, SourceMiss>;

// The attributes of one battery, each read at most once per reading.
//
// Where each value comes from (energy in µWh, charge in µAh, power in µW,
// current in µA, voltage in µV), each source tried in turn:
//   State          status
//   Current        energy_now × 10⁶, charge_now × V
//   Full           energy_full × 10⁶, charge_full × V
//   Design         energy_full_design × 10⁶, charge_full_design × V
//   ChargeRate     power_now × 10⁶, current_now × V, power_avg × 10⁶, current_avg × V
//   Voltage        voltage_now, voltage_avg, voltage_ocv
//   DesignVoltage  V: the first positive one of voltage_max_design,
//                  voltage_min_design, voltage_now, voltage_avg, voltage_ocv
// A voltage of 0 or below converts nothing, so it is passed over; when no
// source gives a positive one, the values that need V fail with the cause
// "convert <path>: voltage "<text>" is not positive". Each product is worked
// out exactly in pWh or pW and rounded once, to a double, so that the level of
// a battery at exactly 15 % by its own integers is exactly 15, down to the
// kernel test driver's 0.33 µWh (the quotient of two exact doubles in the ratio
// 3 : 20 is always the double nearest 0.15, and that times 100 is 15), and a
// battery that reports charge has exactly the level it would have if it
// reported charge × V as energy.
//
// When every source of a value fails, a file that is there but wrong tells
// more than one that is missing: the first such cause is reported (a charge
// that is there but has no usable V reports V's cause), else the first source's.
class Battery {
 public:
  Battery(const SupplyClass& supplies, std::string_view name) : supplies_(supplies), name_(name) {}

  Source<BatteryState> state() const {
    SupplyClass::Buffer buffer;
    auto text = supplies_.read(name_, "status", buffer);
    if (!text) return std::unexpected(SourceMiss::of(text.error()));
    const std::string_view status = withoutNewline(*text);
    if (auto named = stateNamed(status)) return *named;
    return std::unexpected(SourceMiss{SourceMiss::Kind::State, "status", {}, std::string(status)});
  }

  // pWh, from an energy attribute or the matching charge one.
  Source<double> energy(std::string_view energyAttribute, std::string_view chargeAttribute) {
    return firstAvailable([&] { return pico(integer(energyAttribute)); },
                          [&] { return timesVoltage(integer(chargeAttribute)); });
  }

  // pW, as the kernel signs it.
  Source<double> chargeRate() {
    return firstAvailable([&] { return pico(integer("power_now")); },
                          [&] { return timesVoltage(integer("current_now")); },
                          [&] { return pico(integer("power_avg")); },
                          [&] { return timesVoltage(integer("current_avg")); });
  }

  // V, as measured now.
  Source<double> voltage() {
    return volts(firstAvailable([&] { return present(0); }, [&] { return present(1); },
                                [&] { return present(2); }));
  }

  // V, as rated; also what turns charge into energy.
  Source<double> designVoltage() { return volts(conversionVoltage()); }

 private:
  using Integer = Source<long long>;

  static constexpr std::string_view kPresentVoltages[] = {"voltage_now", "voltage_avg",
                                                          "voltage_ocv"};

  // Returns the first source's value, else the next one's; see the class comment
  // for which failure is kept when all fail.
  template <typename Source, typename... Rest>
  static auto firstAvailable(Source source, Rest... rest) -> decltype(source()) {
    auto first = source();
    if constexpr (sizeof...(rest) == 0) {
      return first;
    } else {
      if (first) return first;
      auto other = firstAvailable(rest...);
      if (other || (first.error().missing() && !other.error().missing())) return other;
      return first;
    }
  }

  // µWh or µW in pWh or pW.
  static Source<double> pico(const Integer& micro) {
    if (!micro) return std::unexpected(micro.error());
    return exactProduct(*micro, 1'000'000);
  }

  static Source<double> volts(const Integer& microvolts) {
    if (!microvolts) return std::unexpected(microvolts.error());
    return static_cast<double>(*microvolts) / 1'000'000;
  }

  // One of kPresentVoltages, read once for both the voltage and V.
  Integer present(size_t which) {
    auto& cached = presentVoltages_[which];
    if (!cached) cached = integer(kPresentVoltages[which]);
    return *cached;
  }

  // µV, the voltage that turns charge into energy: above 0, or a failure.
  Integer conversionVoltage() {
    if (!conversionVoltage_) {
      const auto positive = [&](std::string_view attribute, Integer microvolts) -> Integer {
        if (!microvolts || *microvolts > 0) return microvolts;
        return std::unexpected(
            SourceMiss{SourceMiss::Kind::NotPositive, attribute, {}, std::to_string(*microvolts)});
      };
      conversionVoltage_ = firstAvailable(
          [&] { return positive("voltage_max_design", integer("voltage_max_design")); },
          [&] { return positive("voltage_min_design", integer("voltage_min_design")); },
          [&] { return positive(kPresentVoltages[0], present(0)); },
          [&] { return positive(kPresentVoltages[1], present(1)); },
          [&] { return positive(kPresentVoltages[2], present(2)); });
    }
    return *conversionVoltage_;
  }

  // µAh or µA times V, in pWh or pW.
  Source<double> timesVoltage(const Integer& charge) {
    if (!charge) return std::unexpected(charge.error());
    const Integer microvolts = conversionVoltage();
    if (!microvolts) {
      SourceMiss miss = microvolts.error();
      miss.converting = true;
      return std::unexpected(std::move(miss));
    }
    return exactProduct(*charge, *microvolts);
  }

  // Reads a decimal integer attribute.
  Integer integer(std::string_view attribute) const {
    SupplyClass::Buffer buffer;
    auto text = supplies_.read(name_, attribute, buffer);
    if (!text) return std::unexpected(SourceMiss::of(text.error()));
    const std::string_view digits = withoutNewline(*text);
    long long value = 0;
    const char* end = digits.data() + digits.size();
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): from_chars takes a range.
    const auto [parsed, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc{} || parsed != end) {
      return std::unexpected(
          SourceMiss{SourceMiss::Kind::Parse, attribute, {}, std::string(digits)});
    }
    return value;
  }

  const SupplyClass& supplies_;
  std::string_view name_;
  std::array<std::optional<Integer>, std::size(kPresentVoltages)> presentVoltages_;
  std::optional<Integer> conversionVoltage_;
};

// Whether the supply `name` is a battery of the machine's own: its type reads
// exactly "Battery\n" and its scope is not exactly "Device\n", as the kernel
// writes it for a peripheral's battery (a mouse's, a game pad's). No scope, an
// unreadable one or any other content counts: passing over the machine's own
// battery by mistake would let it die unwarned.
bool isMachineBattery(const SupplyClass& supplies, const std::string& name) {
  SupplyClass::Buffer buffer;
  const auto type = supplies.read(name, "type", buffer);
  if (!type || *type != "Battery\n") return false;
  const auto scope = supplies.read(name, "scope", buffer);
  return !scope || *scope != "Device\n";
}

}  // namespace

Result<std::string> findBattery(const SupplyClass& supplies, int index) {
  auto names = supplies.entries();
  if (!names) return std::unexpected(fatal(names.error().text));
  int batteries = 0;
  for (const std::string& name : *names) {
    if (isMachineBattery(supplies, name) && batteries++ == index) return name;
  }
  return std::unexpected(fatal("Not found"));
}

Result<BatteryReading> readValues(const SupplyClass& supplies, std::string_view name) {
  Battery battery(supplies, name);
  BatteryReading reading;
  std::string failed;
  int failures = 0;
  const auto take = [&](std::string_view label, auto value, auto& field) {
    if (value) {
      field = *value;
      return;
    }
    ++failures;
    failed.append(failed.empty() ? "{" : " ").append(label).append(":");
    failed.append(value.error().describe(supplies.pathOf(name, value.error().attribute)));
  };
  take("State", battery.state(), reading.state);
  take("Current", battery.energy("energy_now", "charge_now"), reading.current);
  take("Full", battery.energy("energy_full", "charge_full"), reading.full);
  take("Design", battery.energy("energy_full_design", "charge_full_design"), reading.design);
  take("ChargeRate", battery.chargeRate(), reading.chargeRate);
  take("Voltage", battery.voltage(), reading.voltage);
  take("DesignVoltage", battery.designVoltage(), reading.designVoltage);

  if (failures == 0) return reading;
  if (failures == 7) return std::unexpected(fatal("All fields had not nil errors"));
  failed.append("}");
  return std::unexpected(Failure{std::move(failed)});
}

Result<BatteryReading> readBattery(int index, std::string_view sysfsRoot) {
  auto supplies = SupplyClass::open(sysfsRoot);
  if (!supplies) return std::unexpected(fatal(supplies.error().text));
  auto name = findBattery(*supplies, index);
  if (!name) return std::unexpected(std::move(name.error()));
  return readValues(*supplies, *name);
}

}  // namespace battery_watch
