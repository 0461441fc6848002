// Work arrays that grow without a fill of zeros.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// An allocator that leaves the elements it makes without a value (default
// initialisation), for work arrays that are written before they are read:
// growing one costs no fill of zeros, and its pages are first touched by
// whichever thread writes them.
template <class T>
struct NoFill : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoFill<U>;
  };
  NoFill() = default;
  template <class U>
  NoFill(const NoFill<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using WorkArray = std::vector<T, NoFill<T>>;
