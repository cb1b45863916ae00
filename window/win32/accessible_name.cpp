// A name for a control as a screen reader says it, where the control's own text would say
// something else (a link's markup): an IAccessible that answers the name and hands every other
// question to the control's own.
#include "window/win32/accessible_name.h"

#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <utility>

// Interface identifiers by __uuidof: the import library of oleacc.dll that the cross compiler
// has offers IID_IAccessible as a code address, which no interface ever matches.

namespace sec2qlm::win32 {
namespace {

struct Spoken {
    std::wstring name;
    long role;                // 0: the standard object's
    std::wstring description; // empty: the standard object's
    HWND control;             // whose text is its value, where the object it wraps gives none
};

// The standard accessible object of a control with one answer changed: its own name. Screen
// readers and UI Automation's bridge from it ask for the control's object by WM_GETOBJECT and
// take the name from here; every other question goes to the object Windows made.
class NamedAccessible final : public IAccessible {
public:
    NamedAccessible(IAccessible* standard, const Spoken& spoken)
        : standard_(standard)
        , spoken_(spoken) {}
    NamedAccessible(const NamedAccessible&) = delete;
    NamedAccessible& operator=(const NamedAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object)
            return E_POINTER;
        if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return standard_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return standard_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return standard_->GetIDsOfNames(id, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* wrong) override {
        return standard_->Invoke(member, id, locale, flags, parameters, result, exception, wrong);
    }

    // IAccessible: the name is this object's own.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF)
            return standard_->get_accName(child, name);
        if (!name)
            return E_POINTER;
        *name = ::SysAllocString(spoken_.name.c_str());
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return standard_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        return standard_->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        return standard_->get_accChild(child, object);
    }
    // A text box's value is its text: where the object wrapped gives none (Wine knows no rich
    // edit box), the control's own text is given.
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        const HRESULT given = standard_->get_accValue(child, value);
        if (spoken_.role != ROLE_SYSTEM_TEXT || child.vt != VT_I4 || child.lVal != CHILDID_SELF ||
            !value || (SUCCEEDED(given) && *value && **value))
            return given;
        if (SUCCEEDED(given))
            ::SysFreeString(*value);
        const int length = ::GetWindowTextLengthW(spoken_.control);
        *value = ::SysAllocStringLen(nullptr, static_cast<UINT>(length));
        if (!*value)
            return E_OUTOFMEMORY;
        ::GetWindowTextW(spoken_.control, *value, length + 1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        if (spoken_.description.empty() || child.vt != VT_I4 || child.lVal != CHILDID_SELF)
            return standard_->get_accDescription(child, description);
        if (!description)
            return E_POINTER;
        *description = ::SysAllocString(spoken_.description.c_str());
        return *description ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (spoken_.role == 0 || child.vt != VT_I4 || child.lVal != CHILDID_SELF)
            return standard_->get_accRole(child, role);
        if (!role)
            return E_POINTER;
        role->vt = VT_I4;
        role->lVal = spoken_.role;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return standard_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return standard_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return standard_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return standard_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
        return standard_->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return standard_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return standard_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return standard_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        return standard_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
        return standard_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return standard_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return standard_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return standard_->put_accValue(child, value);
    }

private:
    ~NamedAccessible() { standard_->Release(); }

    IAccessible* standard_;
    Spoken spoken_;
    std::atomic<ULONG> references_{1};
};

constexpr UINT_PTR NamingSubclass = 0x5ec2;

LRESULT CALLBACK namingProcedure(HWND control, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                 DWORD_PTR data) {
    const auto* spoken = reinterpret_cast<const Spoken*>(data);
    if (message == WM_GETOBJECT && static_cast<LONG>(l) == OBJID_CLIENT) {
        // The control's own object where it has one (a rich edit box's knows its text and
        // caret), else the one Windows makes for its class.
        IAccessible* standard = nullptr;
        if (const LRESULT own = ::DefSubclassProc(control, message, w, l);
            own <= 0 || FAILED(::ObjectFromLresult(own, __uuidof(IAccessible), w,
                                                   reinterpret_cast<void**>(&standard))))
            standard = nullptr;
        if (standard ||
            SUCCEEDED(::CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                                  reinterpret_cast<void**>(&standard)))) {
            auto* named = new NamedAccessible(standard, *spoken);
            const LRESULT result = ::LresultFromObject(__uuidof(IAccessible), w, named);
            named->Release(); // the result holds its own reference
            if (result > 0)
                return result;
        }
    }
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(control, namingProcedure, NamingSubclass);
        delete spoken;
    }
    return ::DefSubclassProc(control, message, w, l);
}

} // namespace

void nameForScreenReaders(HWND control, std::wstring name, long role, std::wstring description) {
    auto* kept = new Spoken{std::move(name), role, std::move(description), control};
    if (!::SetWindowSubclass(control, namingProcedure, NamingSubclass,
                             reinterpret_cast<DWORD_PTR>(kept)))
        delete kept;
}

} // namespace sec2qlm::win32
