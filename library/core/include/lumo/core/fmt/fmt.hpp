// The formatting engine in one include: sinks, options, the formatter, the template builder,
// and the capabilities of the library's basic types.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/fmt/options.hpp>
#include <lumo/core/fmt/rt.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/fmt/float.hpp>
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/debug.hpp>
