// ::std::construct_at and ::std::destroy_at, the only way to begin and end an object's lifetime
// in constant evaluation. The C++ library declares them in <memory>, which is large and not
// freestanding; its own small internal header is used instead.
#pragma once

#include <lumo/core/config.hpp>

#if __has_include(<bits/stl_construct.h>)
#include <bits/stl_construct.h>
#elif __has_include(<__memory/construct_at.h>)
#include <__memory/construct_at.h>
#else
#error "construct_at: no internal header of the C++ library declares it"
#endif
