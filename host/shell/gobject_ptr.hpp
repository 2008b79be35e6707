#pragma once
// One owner for each GLib reference: GObjects (counted, copyable), and the plain GLib types
// (variants, errors, byte buffers, strings) whose one reference is freed on scope exit.
#include <memory>
#include <utility>

#include <glib-object.h>

namespace nolt {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* adopted) : p_(adopted) {}  // takes over a reference we own
    GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
        if (p_) g_object_ref(p_);
    }
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GObjectPtr() {
        if (p_) g_object_unref(p_);
    }
    static GObjectPtr ref(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Frees with the GLib function `Free`; the owner of one reference of a non-GObject type.
template <auto Free>
struct GFree {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
template <typename T, auto Free>
using GOwned = std::unique_ptr<T, GFree<Free>>;

using GVariantPtr = GOwned<GVariant, g_variant_unref>;
using GVariantIterPtr = GOwned<GVariantIter, g_variant_iter_free>;
using GBytesPtr = GOwned<GBytes, g_bytes_unref>;
using GCharPtr = GOwned<gchar, g_free>;

// Receives a GError out-parameter and frees it: `call(..., error.out())`.
class GErrorPtr {
public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() {
        if (p_) g_error_free(p_);
    }
    GError** out() { return &p_; }
    GError* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The error's text, or `fallback` when there is none.
    const char* message(const char* fallback = "") const { return p_ && p_->message ? p_->message : fallback; }

private:
    GError* p_ = nullptr;
};

}  // namespace nolt
