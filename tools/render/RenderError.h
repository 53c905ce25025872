#pragma once

#include <stdexcept>

// Every failure the user must hear about, as one line that names the file or option at fault.
struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
