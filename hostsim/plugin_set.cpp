/*
 * Creates the listed COM plug-ins, calls their methods by name and turns the outcome into output
 * lines. load drops the previous set, then takes the usable entries through load_one, which
 * creates the object, initialises it and reads its catalogue; objects that pass are kept, and
 * offer later tries them in the same order. The calls go through call, which does the IDispatch
 * work and builds the failure text, with call_for_bool on top for yes-or-no answers. Strings
 * travel in bstr_arg, which frees them afterwards. COM must be initialised on the thread before
 * load runs.
 */
#include "plugin_set.h"

#include "console.h"
#include "hresult.h"
#include "text.h"

#include <utility>

namespace hostsim {

namespace {

using line_fn = command_runner::line_fn;

// What the host tells Initialize; the plug-in is free to ignore it all.
constexpr long host_version = 2;
const char16_t host_user_email[] = u"hostsim@example.invalid";
// A catalogue is asked for row by row; a count beyond this is a broken
// plug-in, not a menu anyone could use.
constexpr LONG max_commands = 1000;

// A BSTR owned here and lent to a call, either by value or by reference.
// By reference the callee may free it and leave a new one in its place.
class bstr_arg {
  public:
    explicit bstr_arg(const std::u16string& text)
        : value_(SysAllocStringLen(wz(text), static_cast<UINT>(text.size()))) {}
    // A copy would free the same BSTR a second time.
    bstr_arg(const bstr_arg&) = delete;
    bstr_arg& operator=(const bstr_arg&) = delete;
    ~bstr_arg() { SysFreeString(value_); }

    // The VARIANT only borrows value_, so it must not be cleared or used after this object is
    // gone.
    VARIANT by_value() const {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = value_;
        return v;
    }
    // Points at the member itself, so a string the callee puts there is what text() reads and the
    // destructor frees.
    VARIANT by_ref() {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BYREF | VT_BSTR;
        v.pbstrVal = &value_;
        return v;
    }
    std::u16string text() const { return value_ ? u16(value_, SysStringLen(value_)) : u""; }

  private:
    BSTR value_;
};

VARIANT long_value(long n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

// The plug-in writes straight into n, which must stay alive until the call has returned.
VARIANT long_ref(LONG* n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_I4;
    v.plVal = n;
    return v;
}

VARIANT no_object() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = nullptr;
    return v;
}

// hr can be a success code: load_one uses S_FALSE, which is 0x00000001, when the call worked but
// the plug-in answered false.
struct call_failure {
    HRESULT hr = S_OK;
    std::u16string message;
};

// Looks the method up by name and invokes it; args are in the method's
// parameter order. result receives the method's return value.
bool call(IDispatch* object, const wchar_t* method, std::vector<VARIANT> args, VARIANT& result,
          call_failure& failure) {
    // When this function returns false, result may not even be initialised, so the caller must
    // neither read nor clear it. When it returns true, the caller owns result and has to clear it.
    const std::u16string name = u16(method);
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(method)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
        failure = {hr, name + u": " + hresult_text(hr)};
        return false;
    }
    // IDispatch takes its arguments last first.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO exception = {};
    UINT bad_arg = 0;
    VariantInit(&result);
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                        &exception, &bad_arg);
    if (SUCCEEDED(hr))
        return true;
    std::u16string message;
    // The plug-in raised an error of its own. It may fill in the details only on request, so that
    // comes first; its own failure code, if it gave one, then replaces the general
    // DISP_E_EXCEPTION.
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        if (FAILED(exception.scode))
            hr = exception.scode;
        if (exception.bstrDescription)
            message = u16(exception.bstrDescription, SysStringLen(exception.bstrDescription));
    }
    // The caller of Invoke has to free these strings. Those not filled in are null, which
    // SysFreeString accepts.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    if (message.empty())
        message = hresult_text(hr);
    // bad_arg is an index into the reversed array, so subtracting it gives the position counted
    // from 1 in the method's own order: with four arguments, index 3 is argument 1 and index 0 is
    // argument 4.
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)
        message += u" (argument " + decimal(args.size() - bad_arg) + u")";
    failure = {hr, name + u": " + message};
    return false;
}

// A boolean result as the host reads it: anything that converts to one.
bool call_for_bool(IDispatch* object, const wchar_t* method, std::vector<VARIANT> args,
                   bool& answer, call_failure& failure) {
    VARIANT result;
    if (!call(object, method, std::move(args), result, failure))
        return false;
    VARIANT as_bool;
    VariantInit(&as_bool);
    // An integer 1 converts to true, and an empty result, from a method that returns nothing, to
    // false. The converted value owns no memory, so only result needs clearing.
    const HRESULT hr = VariantChangeType(&as_bool, &result, 0, VT_BOOL);
    VariantClear(&result);
    if (FAILED(hr)) {
        failure = {hr, u16(method) + u": the result is not a boolean"};
        return false;
    }
    answer = as_bool.boolVal != VARIANT_FALSE;
    return true;
}

void report(const line_fn& out, const std::u16string& who, const call_failure& failure) {
    out(u"error: " + who + u": " + hresult_hex(failure.hr) + u" " + failure.message);
}

// Creates and asks one plug-in; false (after reporting) when it cannot be used.
bool load_one(const line_fn& out, const listed_plugin& listed, loaded_plugin& loaded) {
    loaded.display_name = listed.display_name;
    loaded.progid = listed.progid;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(wz(listed.progid), &clsid);
    if (FAILED(hr)) {
        report(out, listed.progid, {hr, hresult_text(hr)});
        return false;
    }
    // Only in-process servers are accepted. If a later step fails, the half-filled loaded is
    // thrown away by load, which releases the object.
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          loaded.object.put_void());
    if (FAILED(hr)) {
        report(out, listed.progid, {hr, hresult_text(hr)});
        return false;
    }
    IDispatch* object = loaded.object.get();
    call_failure failure;
    bool ok = false;
    bstr_arg email(host_user_email);
    if (!call_for_bool(object, L"Initialize",
                       {long_value(host_version), email.by_value(), no_object()}, ok, failure)) {
        report(out, listed.progid, failure);
        return false;
    }
    if (!ok) {
        report(out, listed.progid, {S_FALSE, u"Initialize returned false"});
        return false;
    }
    // These start empty and zero, so a plug-in that leaves an output alone yields an empty name or
    // a count of 0.
    bstr_arg name(u"");
    LONG commands = 0, tags = 0;
    if (!call_for_bool(object, L"GetPublishInfo",
                       {name.by_ref(), long_ref(&commands), long_ref(&tags)}, ok, failure)) {
        report(out, listed.progid, failure);
        return false;
    }
    if (!ok) {
        report(out, listed.progid, {S_FALSE, u"GetPublishInfo returned false"});
        return false;
    }
    if (commands > max_commands) {
        report(out, listed.progid,
               {E_INVALIDARG, u"GetPublishInfo: " + decimal(commands) +
                                  u" commands, more than a host lists (" + decimal(max_commands) +
                                  u")"});
        return false;
    }
    loaded.plugin_name = name.text();
    loaded.commands = commands;
    loaded.tags = tags;

    // Rows are collected first and written after the last call has succeeded, so a plug-in that
    // fails midway leaves an error line and no partial catalogue.
    std::vector<std::u16string> rows;
    for (LONG i = 1; i <= commands; ++i) {
        // New strings for each row, so an output the plug-in leaves untouched reads as empty
        // instead of repeating the row before.
        bstr_arg row_name(u""), row_value(u""), row_help(u"");
        VARIANT result;
        if (!call(object, L"GetPublishCommandInfo",
                  {long_value(i), row_name.by_ref(), row_value.by_ref(), row_help.by_ref()}, result,
                  failure)) {
            report(out, listed.progid, failure);
            return false;
        }
        // Only the success of the call matters here; the returned value is dropped, but it still
        // has to be freed.
        VariantClear(&result);
        std::u16string row = u"command " + decimal(i) + u": ";
        if (row_name.text().empty() && row_value.text().empty() && row_help.text().empty()) {
            row += u"(none)";
        } else {
            // The slash is added here. Name "Wave", value "wave" and no help give "command 1: Wave
            // | /wave |".
            row += row_name.text() + u" | /" + row_value.text() + u" |";
            if (!row_help.text().empty())
                row += u" " + row_help.text();
        }
        rows.push_back(std::move(row));
    }
    out(u"plugin: " + listed.display_name + u" (" + listed.progid + u"): " + loaded.plugin_name +
        u", " + decimal(commands) + u" commands, " + decimal(tags) + u" tags");
    for (const auto& row : rows)
        out(row);
    return true;
}

} // namespace

void plugin_set::clear() {
    // The objects must go first, since a DLL with live objects cannot be unloaded. registered_ and
    // call_failures_ are left alone.
    plugins_.clear();
    // Lets a DLL that the installer has just replaced be loaded afresh.
    CoFreeUnusedLibrariesEx(0, 0);
}

namespace {

bool progid_registered(const std::u16string& progid) {
    CLSID clsid;
    return SUCCEEDED(CLSIDFromProgID(wz(progid), &clsid));
}

} // namespace

int plugin_set::load(const host_listing& listing) {
    clear();
    std::vector<listed_name> registered_before;
    // Takes over the old list and leaves registered_ empty, to be filled again below.
    registered_before.swap(registered_);
    for (const auto& hive : listing.hives) {
        if (!hive.key_present)
            out_(u"hive " + hive.hive + u": no host key");
        else if (!hive.plugin_dir_set)
            out_(u"hive " + hive.hive + u": PluginDir not set");
        else
            out_(u"hive " + hive.hive + u": PluginDir = " + hive.plugin_dir);
    }
    int failed = 0;
    // Each entry ends up either loaded or counted as failed. With three listed, one having a
    // problem and one failing Initialize, the last line says "loaded: 1 of 3" and 2 is returned.
    for (const auto& listed : listing.plugins) {
        if (!listed.problem.empty()) {
            out_(u"error: " + listed.hive + u"\\RegisteredPlugins\\" + listed.display_name + u": " +
                 listed.problem);
            ++failed;
            continue;
        }
        // Noted before loading and whatever load_one returns, so a plug-in that is registered but
        // fails to load can still be reported as gone next time.
        if (progid_registered(listed.progid))
            registered_.push_back({listed.display_name, listed.progid});
        loaded_plugin loaded;
        if (load_one(out_, listed, loaded))
            plugins_.push_back(std::move(loaded));
        else
            ++failed;
    }
    // This asks the registry and not the new listing: a plug-in taken off the list but still
    // registered is not called gone. One that is gone was not noted again above, so it is not
    // repeated at the next load.
    for (const auto& before : registered_before)
        if (!progid_registered(before.progid))
            out_(u"gone: " + before.display_name + u" (" + before.progid +
                 u"): no longer registered");
    out_(u"loaded: " + decimal(plugins_.size()) + u" of " + decimal(listing.plugins.size()) +
         u" plug-ins");
    return failed;
}

offer_answer plugin_set::offer(const command_line& command) {
    bstr_arg word(command.word), arg(command.arg);
    for (auto& plugin : plugins_) {
        // New for each plug-in, so text left by one that answered false cannot end up in the next
        // one's result.
        bstr_arg result(u"");
        bool handled = false;
        call_failure failure;
        if (!call_for_bool(plugin.object.get(), L"ParseCommand",
                           {word.by_value(), arg.by_value(), no_object(), result.by_ref()}, handled,
                           failure)) {
            report(out_, plugin.progid, failure);
            // The count outlives this call; run_lines compares it to tell that something failed
            // even if a later plug-in takes the command.
            ++call_failures_;
            continue;
        }
        if (handled)
            return {true, plugin.display_name, result.text()};
    }
    // Reached when no plug-in answered true, which includes an empty set.
    return {};
}

} // namespace hostsim
