#pragma once
// Small owners for GLib/GObject handles, so every reference taken is released exactly once.
#include <glib-object.h>

#include <string>
#include <utility>

namespace mk::gtk {

// Holds one strong reference to a GObject (or derived) instance.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* p) {
    GObjectPtr r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own (for "transfer none" pointers and floating objects).
  static GObjectPtr retain(T* p) {
    GObjectPtr r;
    if (p) g_object_ref_sink(static_cast<gpointer>(p));
    r.p_ = p;
    return r;
  }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(static_cast<gpointer>(p_));
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A GError out-parameter that frees itself.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() {
    if (e_) g_error_free(e_);
  }
  GError** out() { return &e_; }
  explicit operator bool() const { return e_ != nullptr; }
  std::string message() const { return e_ && e_->message ? e_->message : "unknown error"; }

 private:
  GError* e_ = nullptr;
};

// A g_malloc'ed string that frees itself.
class GCharPtr {
 public:
  explicit GCharPtr(char* s = nullptr) : s_(s) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  ~GCharPtr() { g_free(s_); }
  const char* get() const { return s_; }
  std::string str() const { return s_ ? s_ : ""; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  char* s_;
};

// A GVariant held by one strong reference; a floating one (fresh from a constructor) is sunk.
// Calls that take a GVariant "transfer none" never free a floating argument themselves.
class VariantPtr {
 public:
  explicit VariantPtr(GVariant* v) : v_(v ? g_variant_ref_sink(v) : nullptr) {}
  VariantPtr(const VariantPtr&) = delete;
  VariantPtr& operator=(const VariantPtr&) = delete;
  ~VariantPtr() {
    if (v_) g_variant_unref(v_);
  }
  GVariant* get() const { return v_; }

 private:
  GVariant* v_;
};

}  // namespace mk::gtk
