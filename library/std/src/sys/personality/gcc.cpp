// The personality routine that the unwinder calls for every frame of compiled code (and of
// __lumo_try): the frame's LSDA decides between passing, cleaning up and catching. The class
// of the exception is not looked at: a landing pad that catches tells own panics from
// foreign exceptions (__lumo_panic_cleanup).
#include <lumo/std/sys/personality/dwarf/eh.hpp>

#include <unwind.h>

namespace lumo::inline LUMO_ABI::std::sys::personality::gcc {

namespace {

using dwarf::eh::EHAction;
using dwarf::eh::EHActionKind;

usize text_base(void* context) { return _Unwind_GetTextRelBase(static_cast<_Unwind_Context*>(context)); }
usize data_base(void* context) { return _Unwind_GetDataRelBase(static_cast<_Unwind_Context*>(context)); }
usize load_pointer(usize address, void*) { return *reinterpret_cast<const usize*>(address); }

// DWARF numbers of the two registers that carry the exception into a landing pad (rax, rdx).
constexpr int UNWIND_DATA_REG_0 = 0;
constexpr int UNWIND_DATA_REG_1 = 1;

}  // namespace

}  // namespace lumo::std::sys::personality::gcc

extern "C" LUMO_API _Unwind_Reason_Code lumo_eh_personality(int version, _Unwind_Action actions,
                                                            _Unwind_Exception_Class exception_class,
                                                            _Unwind_Exception* exception,
                                                            _Unwind_Context* context);

extern "C" _Unwind_Reason_Code lumo_eh_personality(int version, _Unwind_Action actions, _Unwind_Exception_Class,
                                                   _Unwind_Exception* exception, _Unwind_Context* context) {
    namespace gcc = lumo::std::sys::personality::gcc;
    namespace eh = lumo::std::sys::personality::dwarf::eh;
    using eh::EHActionKind;
    if (version != 1) return _URC_FATAL_PHASE1_ERROR;

    const auto* lsda = static_cast<const lumo::u8*>(_Unwind_GetLanguageSpecificData(context));
    int ip_before_instruction = 0;
    lumo::usize ip = _Unwind_GetIPInfo(context, &ip_before_instruction);
    // The return address points after the call; the call itself is what the table covers.
    if (ip_before_instruction == 0) ip -= 1;
    const eh::EHContext frame{
        ip, static_cast<lumo::usize>(_Unwind_GetRegionStart(context)), context, &gcc::text_base, &gcc::data_base,
        &gcc::load_pointer,
    };
    const lumo::usize rest = lsda == nullptr ? 0 : ~lumo::usize{0} - reinterpret_cast<lumo::usize>(lsda);
    auto found = eh::find_eh_action(lsda, rest, frame);
    if (found.is_err()) return _URC_FATAL_PHASE1_ERROR;
    const eh::EHAction action = found.value_unchecked();

    if ((actions & _UA_SEARCH_PHASE) != 0) {
        switch (action.kind) {
        case EHActionKind::None:
        case EHActionKind::Cleanup:
            return _URC_CONTINUE_UNWIND;
        case EHActionKind::Catch:
        case EHActionKind::Filter:
            return _URC_HANDLER_FOUND;
        case EHActionKind::Terminate:
            return _URC_FATAL_PHASE1_ERROR;
        }
        return _URC_FATAL_PHASE1_ERROR;
    }
    switch (action.kind) {
    case EHActionKind::None:
        return _URC_CONTINUE_UNWIND;
    case EHActionKind::Filter:
        // A forced unwind (thread cancellation) is not stopped by a frame's list of allowed exceptions.
        if ((actions & _UA_FORCE_UNWIND) != 0) return _URC_CONTINUE_UNWIND;
        [[fallthrough]];
    case EHActionKind::Cleanup:
    case EHActionKind::Catch:
        _Unwind_SetGR(context, gcc::UNWIND_DATA_REG_0, reinterpret_cast<_Unwind_Word>(exception));
        _Unwind_SetGR(context, gcc::UNWIND_DATA_REG_1, 0);
        _Unwind_SetIP(context, action.landing_pad);
        return _URC_INSTALL_CONTEXT;
    case EHActionKind::Terminate:
        return _URC_FATAL_PHASE2_ERROR;
    }
    return _URC_FATAL_PHASE2_ERROR;
}
