#include "ClapParameters.h"

#include "plugin/SweepPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace clapparams {

namespace {

constexpr uint32_t kEveryFlag = clap::kParamIsAutomatable;

bool isNumFilter(clap::Id id) {
    return id == static_cast<clap::Id>(kNumFilter);
}

void copyName(char* out, std::size_t room, const char* name) {
    // "Mix" is padded in the table for the VST 2 edition's fixed-width lists; CLAP hosts lay
    // names out themselves.
    std::size_t n = std::strlen(name);
    while (n > 0 && name[n - 1] == ' ')
        --n;
    n = std::min(n, room - 1);
    std::memcpy(out, name, n);
    out[n] = '\0';
}

} // namespace

bool describe(uint32_t index, clap::ParamInfo& info) {
    if (index >= kCount) return false;
    info = clap::ParamInfo{};
    info.id = index;
    info.cookie = nullptr;
    info.minValue = 0.0;
    info.maxValue = 1.0;
    if (isSweepId(index)) {
        char name[32];
        std::snprintf(name, sizeof name, "Sweep %d", static_cast<int>(index - kFirstSweepId + 1));
        copyName(info.name, sizeof info.name, name);
        copyName(info.module, sizeof info.module, "Sweeps");
        info.flags = clap::kParamIsReadonly;
    } else {
        copyName(info.name, sizeof info.name,
                 SweepPlugin::parameterName(static_cast<int32_t>(index)));
        info.flags = kEveryFlag | (isModulatable(index) ? clap::kParamIsModulatable : 0u);
        if (isNumFilter(index)) {
            info.flags |= clap::kParamIsStepped;
            info.minValue = 1.0;
            info.maxValue = 4.0;
        }
    }
    info.defaultValue = defaultPlain(index);
    return true;
}

double toPlain(clap::Id id, float normalized) {
    if (isNumFilter(id)) return stageCountOf(std::clamp(normalized, 0.0f, 1.0f));
    return normalized;
}

float toNormalized(clap::Id id, double plain) {
    if (!std::isfinite(plain)) return toNormalized(id, defaultPlain(id));
    if (isNumFilter(id)) {
        // Stage counts 1, 2, 3 and 4 sit at 0, 1/3, 2/3 and 1, as the effect reports them.
        const double stages = std::clamp(std::nearbyint(plain), 1.0, 4.0);
        return stages >= 4.0 ? 1.0f : static_cast<float>((stages - 1.0) / 3.0);
    }
    return static_cast<float>(std::clamp(plain, 0.0, 1.0));
}

double defaultPlain(clap::Id id) {
    if (!isKnownId(id)) return 0.0;
    const int32_t index = isSweepId(id) ? sweepIndex(id) : static_cast<int32_t>(id);
    return toPlain(id, SweepPlugin::shippedProgram(0).value(index));
}

bool valueText(clap::Id id, double plain, char* text, uint32_t capacity) {
    if (!isKnownId(id) || !text || capacity == 0) return false;
    const int32_t index = isSweepId(id) ? sweepIndex(id) : static_cast<int32_t>(id);
    char shown[kDisplayChars + 1] = {};
    SweepPlugin::displayText(index, toNormalized(id, plain), shown);
    const std::size_t n = std::min<std::size_t>(std::strlen(shown), capacity - 1);
    std::memcpy(text, shown, n);
    text[n] = '\0';
    return true;
}

namespace {

// The normalised value whose read-out is number x, before the read-out's flooring.
float fromShown(int32_t index, double x) {
    switch (index) {
    case kLfoFreq:
        return static_cast<float>(x / 2.0);
    case kLfoAdd1:
    case kLfoAdd2:
    case kLfoAdd3:
        // Read-outs in hundredths, one per 1/200 of the value: the middle of that step.
        return static_cast<float>(0.5 + (std::nearbyint(x * 100.0) + 0.5) / 200.0);
    case kStereoPhaz:
        // Read-outs in steps of 0.02, one per 1/100 of the value.
        return static_cast<float>(0.5 + (std::nearbyint(x / 0.02) + 0.5) / 100.0);
    case kNumFilter:
        return toNormalized(kNumFilter, x);
    default:
        return static_cast<float>(x);
    }
}

// Half of the text's last digit: the read-outs cut digits off, so a value half a digit above
// the text's number shows the same digits whatever the float's rounding did.
double halfDigit(const char* text) {
    const char* point = std::strchr(text, '.');
    int decimals = 0;
    if (point)
        while (point[1 + decimals] >= '0' && point[1 + decimals] <= '9')
            ++decimals;
    return std::pow(10.0, -decimals) / 2.0;
}

} // namespace

bool textValue(clap::Id id, const char* text, double& plain) {
    if (!isKnownId(id) || !text) return false;
    char* end = nullptr;
    const double x = std::strtod(text, &end);
    if (end == text || !std::isfinite(x)) return false;
    while (*end == ' ')
        ++end;
    if (*end != '\0') return false;
    const int32_t index = isSweepId(id) ? sweepIndex(id) : static_cast<int32_t>(id);
    if (isNumFilter(id)) {
        plain = std::clamp(std::nearbyint(x), 1.0, 4.0);
        return true;
    }
    const float direct = std::clamp(fromShown(index, x), 0.0f, 1.0f);
    char shown[kDisplayChars + 1] = {};
    SweepPlugin::displayText(index, direct, shown);
    if (std::strcmp(shown, text) != 0) {
        const double slope = std::fabs(static_cast<double>(fromShown(index, 1.0)) -
                                       static_cast<double>(fromShown(index, 0.0)));
        const float nudged =
            std::clamp(static_cast<float>(direct + halfDigit(text) * slope), 0.0f, 1.0f);
        SweepPlugin::displayText(index, nudged, shown);
        if (std::strcmp(shown, text) == 0) {
            plain = nudged;
            return true;
        }
    }
    plain = direct;
    return true;
}

} // namespace clapparams
