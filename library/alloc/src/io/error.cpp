// The Custom variant's heap blocks: made here, where the allocator is known, with release
// functions that let the core layer destroy them.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/io/error.hpp>

namespace lumo::inline LUMO_ABI::alloc::io::error {

namespace {

constexpr core::alloc::Layout BLOCK = core::alloc::Layout::new_<core::io::Custom>();

void release_error(void* data, const core::error::ErrorVTable* vtable) {
    vtable->drop_in_place(data);
    if (vtable->size != 0)
        alloc::dealloc(static_cast<u8*>(data), core::alloc::Layout::from_size_align_unchecked(vtable->size, vtable->align));
}

void release_block(core::io::Custom* block) {
    block->release_error(block->data, block->vtable);
    alloc::dealloc(reinterpret_cast<u8*>(block), BLOCK);
}

}  // namespace

CustomOwner custom_owner_from_box(ErrorKind kind, void* data, const core::error::ErrorVTable* vtable) {
    u8* p = alloc::alloc(BLOCK);
    if (p == nullptr) [[unlikely]] {
        release_error(data, vtable);
        alloc::handle_alloc_error(BLOCK);
    }
    auto* block = ::new (static_cast<void*>(p)) core::io::Custom{data, vtable, &release_error, &release_block, kind};
    return CustomOwner(block);
}

Error new_(ErrorKind kind, Str text) {
    return new_(kind, StringError(string::String::from(text, LUMO_HERE)));
}

}  // namespace lumo::alloc::io::error
