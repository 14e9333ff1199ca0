/*
 * Reads the relay command line into RelayOptions and matches a device typed by the user against a
 * list of names. parseRelayArgs goes through the words once, offering each to the shared map-set
 * and controllers helpers before trying its own options, and keeps devices as plain text.
 * resolveDevice turns text of that kind into a number. Both hand back an error text, empty on
 * success, and print nothing themselves.
 */
#include "tools/notemap/relay_options.h"

#include <cctype>
#include <charconv>

namespace notemap {

namespace {

constexpr const char* kUsage =
    "usage: notemap relay MAPFILE [--in DEVICE] [--out A,B,C,D] [--set FILE[,FILE...] "
    "--switch-channel N [--program K]] [--controllers follow|slot1] [--verbose] (a device is a "
    "number or a name)";

// The whole text must be a decimal number: "-1" passes, while "12a" fails because ptr stops at the
// "a", though value already holds 12 by then.
bool parseInt(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return !text.empty() && ec == std::errc() && ptr == end;
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be in a signed char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "A,B,C,D": one to four devices, for slots 1 to 4 in order.
bool splitOutputs(const std::string& text, std::vector<std::string>& items) {
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // An empty piece is kept, so "A,,C" gives three items and C stays in slot 3.
        items.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            return items.size() <= static_cast<size_t>(engine::kSlotCount);
        }
        start = comma + 1;
    }
}

}  // namespace

std::string parseRelayArgs(const Args& args, RelayOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string error;
        // A helper that returns true has claimed the word but may still have set an error, so the
        // error is looked at inside this branch.
        if (takeMapSetOption(args, i, options.mapSet, error) ||
            takeControllersOption(args, i, options.controllers, error)) {
            if (!error.empty()) return "relay: " + error;
        } else if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--in" || a == "--out") {
            if (i + 1 >= args.size()) return std::string(kUsage) + " (" + a + " needs a value)";
            // Stepping i here keeps the loop from reading the value as the map name. The value may
            // start with "-", as in "--in -1".
            const std::string& value = args[++i];
            if (a == "--in") {
                options.input = value;
            } else {
                std::vector<std::string> items;
                if (!splitOutputs(value, items)) {
                    return "relay: --out " + value + ": expected one to four devices A,B,C,D";
                }
                // Only the slots named are overwritten: "3,5" sets slots 1 and 2 and leaves the
                // others as they were. The count check in splitOutputs keeps slot inside outputs.
                for (size_t slot = 0; slot < items.size(); ++slot) {
                    options.outputs[slot] = items[slot];
                }
            }
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return std::string(kUsage) + " (unknown option " + a + ")";
        } else if (options.mapName.empty()) {
            // A lone "-" also gets here, since the option test above lets it through.
            options.mapName = a;
        } else {
            return kUsage;
        }
    }
    if (options.mapName.empty()) return kUsage;
    // Checked after the loop, so the check sees the complete set whatever order the words came in.
    if (const std::string error = checkMapSetOptions(options.mapSet); !error.empty()) {
        return "relay: " + error;
    }
    return "";
}

std::string resolveDevice(const std::string& given, const std::vector<std::string>& names,
                          const char* what, int32_t& number, std::string& name) {
    // A number wins over a name and is not compared with names.size(), so "-1" goes through
    // unchanged.
    if (parseInt(given, number)) {
        name.clear();
        return {};
    }
    std::vector<size_t> fits;
    for (size_t i = 0; i < names.size(); ++i) {
        // An exact name ends the search even when partial fits were already collected: with "Synth
        // 2" and "Synth" in the list, "Synth" gives number 1 and is not ambiguous. Of two equal
        // names the first wins.
        if (names[i] == given) {
            number = static_cast<int32_t>(i);
            name = names[i];
            return {};
        }
        if (lower(names[i]).find(lower(given)) != std::string::npos) fits.push_back(i);
    }
    if (fits.size() == 1) {
        number = static_cast<int32_t>(fits[0]);
        name = names[fits[0]];
        return {};
    }
    std::string error = "relay: \"" + given + "\" names " +
                        (fits.empty() ? std::string("no ") + what + " device"
                                      : std::to_string(fits.size()) + " " + what + " devices");
    // With no fit the whole list is shown, otherwise just the fits. Either way the index printed
    // is the position in names, which the user can give as the device number.
    const bool all = fits.empty();
    error += all ? "; the " + std::string(what) + " devices are:" : ":";
    if (all && names.empty()) error += " (none)";
    for (size_t i = 0; i < (all ? names.size() : fits.size()); ++i) {
        const size_t index = all ? i : fits[i];
        error += "\n  " + std::to_string(index) + "  " + names[index];
    }
    return error;
}

}  // namespace notemap
