// ::std::construct_at and ::std::destroy_at, the only way to begin and end an object's lifetime
// in constant evaluation. The C++ library declares them in <memory>, which is large; its own
// small internal header is used where it exists.
#pragma once

#include <lumo/core/config.hpp>

#if __has_include(<bits/stl_construct.h>)
#include <bits/stl_construct.h>
#else
#include <memory>
#endif
