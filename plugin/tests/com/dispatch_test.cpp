// The object's four methods called through IDispatch::Invoke with arguments
// laid out as a host lays them out: strings by reference, the in/out strings
// and numbers holding whatever the host had in them.
#include "com_support.h"
#include "tests/support/dispids.h"

#include "ChrSet.h"
#include "plugin/plug.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace comtest;

// Drives one plug object, made by the DLL's own class factory, through IDispatch::Invoke and
// directly through its _plug vtable. A test fills argument cells as a host would, makes the call,
// then compares the HRESULT, the returned VARIANT and what the cells hold afterwards. Short
// ParseCommand cases share one table, whose expected texts are written out. Long texts are instead
// compared with the conversion functions linked into the test itself, and memory exhaustion is
// provoked by redirecting the DLL's imported allocation functions for the length of one call.
class Dispatch : public testing::Test {
  protected:
    // A fatal assertion here makes gtest skip the test body, so the tests can use object without
    // checking it first.
    void SetUp() override {
        dll = load_dll();
        ASSERT_TRUE(dll.module) << "cannot load " << escaped(dll_path());
        object = create_plug(dll);
        ASSERT_TRUE(object);
    }
    // Release runs code inside the DLL, so the reference goes while dll still holds the module.
    void TearDown() override { object.reset(); }

    // Declared before object because members are destroyed in reverse order: the module has to
    // outlast the object whose vtable lies in it.
    loaded_dll dll;
    win::com_ptr<IDispatch> object;
};

// Version numbers 1, 0 and -1 go with three kinds of email, and the same object takes all of them
// twice, so the answer may depend neither on the values nor on an earlier Initialize.
TEST_F(Dispatch, InitializeIsTrueForAnyArguments) {
    // The last two differ as pointers: L"" allocates a BSTR of length zero, while the default
    // constructor leaves the BSTR null. A method has to accept both as empty text.
    bstr_cell email(L"someone@example.com"), empty(L""), null_string;
    struct {
        const char* name;
        LONG version;
        bstr_cell* email;
    } cases[] = {
        {"usual", 1, &email}, {"empty email", 0, &empty}, {"null email", -1, &null_string}};
    for (int round = 0; round < 2; ++round) { // a second Initialize changes nothing
        for (auto& c : cases) {
            variant result;
            EXPECT_EQ(S_OK, call(object.get(), L"Initialize",
                                 {by_value(c.version), by_ref(*c.email), null_object()}, &result.v))
                << c.name;
            EXPECT_EQ(VT_BOOL, V_VT(&result.v)) << c.name;
            EXPECT_EQ(VARIANT_TRUE, V_BOOL(&result.v)) << c.name;
        }
    }
}

TEST_F(Dispatch, InitializeKeepsNoReferenceToTheMessenger) {
    // The object itself stands in for a messenger: its count must come back.
    win::com_ptr<IDispatch> messenger = create_plug(dll);
    // COM offers no way to read a count directly, but Release returns the count that remains. With
    // one owner, AddRef makes it 2 and Release gives back 1, the value to compare with after the
    // call.
    messenger->AddRef();
    ULONG before = messenger->Release();
    VARIANTARG arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_DISPATCH;
    // The argument borrows the pointer without AddRef. A plain VARIANTARG has no destructor, so
    // the test itself adds nothing to the count and takes nothing from it.
    V_DISPATCH(&arg) = messenger.get();
    bstr_cell email(L"x");
    variant result;
    ASSERT_EQ(S_OK, call(object.get(), L"Initialize", {by_value(LONG{1}), by_ref(email), arg},
                         &result.v));
    // Had Initialize kept the messenger, this would come back one higher than before.
    messenger->AddRef();
    EXPECT_EQ(before, messenger->Release());
}

// All three parameters are in/out, so the host's values may be null, wrong or already correct.
// Each row must end with the same name, 6 commands and 1 tag.
TEST_F(Dispatch, GetPublishInfoOverwritesWhateverTheHostPassed) {
    struct {
        const char* name;
        const wchar_t* plugin_name; // null: a null BSTR
        LONG commands, tags;
    } cases[] = {{"null and zeros", nullptr, 0, 0},
                 {"other values", L"Something else entirely", 99, -5},
                 {"already right", L"Glyphane by Zarvik", 6, 1}};
    for (auto& c : cases) {
        // bstr_cell cannot be copied. This compiles because both branches are temporaries of the
        // same type, which C++17 builds directly in name_cell.
        bstr_cell name_cell = c.plugin_name ? bstr_cell(c.plugin_name) : bstr_cell();
        // The call writes through references to these copies, so the rows of the table keep their
        // input values.
        LONG commands = c.commands, tags = c.tags;
        variant result;
        ASSERT_EQ(S_OK, call(object.get(), L"GetPublishInfo",
                             {by_ref(name_cell), by_ref(commands), by_ref(tags)}, &result.v))
            << c.name;
        EXPECT_EQ(L"Glyphane by Zarvik", name_cell.text()) << c.name;
        EXPECT_EQ(6, commands) << c.name;
        EXPECT_EQ(1, tags) << c.name;
        EXPECT_EQ(VT_BOOL, V_VT(&result.v)) << c.name;
        EXPECT_EQ(VARIANT_TRUE, V_BOOL(&result.v)) << c.name;
    }
}

// Indices count from 1. Rows 3 and 4 have no help text and leave that cell alone. An index outside
// 1 to 4 leaves all three cells alone yet still returns S_OK; the two extreme LONG values are
// there to catch index arithmetic that wraps, such as subtracting 1 from the lowest one.
TEST_F(Dispatch, CommandCatalogue) {
    // Goes into every cell beforehand and doubles as the expected text wherever the method must
    // write nothing.
    const wchar_t* untouched = L"host's own";
    struct {
        LONG index;
        const wchar_t* name;
        const wchar_t* value;
        const wchar_t* help;
    } rows[] = {
        {1, L"Change Nick with Unicode Characters", L"xglynick", L"nickname"},
        {2, L"Convert Text into UniCode Character", L"xgly", L"text"},
        {3, L"Replace current Nick with UniCode Characters", L"xglyreplacenick", untouched},
        {4, L"Reset current Nick(with UniCode Character) to normal Characters", L"xglyresetnick",
         untouched},
        {0, untouched, untouched, untouched},
        {5, untouched, untouched, untouched},
        {6, untouched, untouched, untouched},
        {7, untouched, untouched, untouched},
        {-1, untouched, untouched, untouched},
        {0x7FFFFFFF, untouched, untouched, untouched},
        {LONG(0x80000000), untouched, untouched, untouched},
    };
    for (auto& row : rows) {
        bstr_cell name(untouched), value(untouched), help(untouched);
        variant result;
        // VT_I4 owns no memory, so setting the type by hand leaves nothing to free if it is
        // overwritten.
        V_VT(&result.v) = VT_I4; // must come back empty
        ASSERT_EQ(S_OK,
                  call(object.get(), L"GetPublishCommandInfo",
                       {by_value(row.index), by_ref(name), by_ref(value), by_ref(help)}, &result.v))
            << "index " << row.index;
        EXPECT_EQ(row.name, name.text()) << "index " << row.index;
        EXPECT_EQ(row.value, value.text()) << "index " << row.index;
        EXPECT_EQ(row.help, help.text()) << "index " << row.index;
        EXPECT_EQ(VT_EMPTY, V_VT(&result.v)) << "index " << row.index;
    }
}

// Index 3 supplies a name and a value but no help, so the null help cell must stay null and not
// turn into an allocated empty string.
TEST_F(Dispatch, CatalogueLeavesNullStringsNullWhereItWritesNothing) {
    bstr_cell name, value, help;
    variant result;
    ASSERT_EQ(S_OK,
              call(object.get(), L"GetPublishCommandInfo",
                   {by_value(LONG{3}), by_ref(name), by_ref(value), by_ref(help)}, &result.v));
    EXPECT_EQ(L"xglyreplacenick", value.text());
    // The raw pointer is compared because text() returns L"" for a null BSTR and for an empty one
    // alike.
    EXPECT_EQ(nullptr, help.value);
}

// One row for ParseCommand, used both by the test with written-out answers and by the comparison
// with the type library. For an unrecognised word the result field is left empty and not compared:
// the host's earlier text is expected instead.
struct command_case {
    const char* name;
    std::optional<std::wstring> command; // none: a null BSTR
    std::optional<std::wstring> argument;
    bool recognised;
    std::wstring result; // when recognised
};

// Keeps the difference between no string and an empty one: nullopt becomes a null BSTR, L"" an
// allocated one of length zero. Returning by value works without a copy constructor because the
// temporary is built in the caller's variable.
bstr_cell cell(const std::optional<std::wstring>& text) {
    return text ? bstr_cell(*text) : bstr_cell();
}

// Converted forms, as code units: "Hello", "tttt" and "Matthew" forwards.
const std::wstring hello_forwards = L"\u04A2\u0437\u0406\u0406\u043E";
// A pair of t becomes a single U+03C0, so four units shrink to two: forwards can shorten a text.
const std::wstring tttt_forwards = L"\u03C0\u03C0";
// In "tth" the last two letters pair up as U+040B, leaving the first t to become U+0442. Seven
// letters therefore give six units, and no U+03C0 appears.
const std::wstring matthew_forwards = L"\u041C\u0430\u0442\u040B\u0437\u03C9";

// A word counts only as a whole, slash included, in either case of its ASCII letters. The Kelvin
// sign row guards against Unicode case folding, which would turn U+212A into k. Rows with U+0000
// pass a length of 6, since building a wstring from the bare literal would stop at the zero:
// "/xgly" is 5 units and the zero is the sixth, so that word no longer matches. In an argument the
// zero is carried through the conversion.
const command_case command_cases[] = {
    {"xglynick", L"/xglynick", L"Hello", true, L"/nick " + hello_forwards},
    {"xglynick capitals", L"/XGLYNICK", L"Hello", true, L"/nick " + hello_forwards},
    {"xglynick empty argument", L"/xglynick", L"", true, L"/nick "},
    {"xglynick null argument", L"/xglynick", std::nullopt, true, L"/nick "},
    {"xglynick and xglyforwards agree", L"/xglynick", L"Matthew", true,
     L"/nick " + matthew_forwards},
    {"xgly", L"/xgly", L"Hello", true, hello_forwards},
    {"xgly mixed case", L"/XgLy", L"tttt", true, tttt_forwards},
    {"xgly capitals", L"/XGLY", L"Hello", true, hello_forwards},
    {"xgly empty argument", L"/xgly", L"", true, L""},
    {"xglyreplacenick", L"/xglyreplacenick", L"", true, L"/xglyforwards (!NP)"},
    {"xglyreplacenick ignores its argument", L"/xGlYrEpLaCeNiCk", L"Hello", true,
     L"/xglyforwards (!NP)"},
    {"xglyreplacenick capitals", L"/XGLYREPLACENICK", L"", true, L"/xglyforwards (!NP)"},
    {"xglyresetnick", L"/xglyresetnick", L"", true, L"/xglybackwards (!NP)"},
    {"xglyresetnick capitals", L"/XGLYRESETNICK", L"Hello", true, L"/xglybackwards (!NP)"},
    {"xglyforwards", L"/xglyforwards", L"Hello", true, L"/nick " + hello_forwards},
    {"xglyforwards capitals", L"/XGLYFORWARDS", L"Hello", true, L"/nick " + hello_forwards},
    {"xglyforwards Matthew", L"/xglyforwards", L"Matthew", true, L"/nick " + matthew_forwards},
    {"xglybackwards", L"/xglybackwards", hello_forwards, true, L"/nick Hello"},
    {"xglybackwards mixed case", L"/XglyBackWards", L"\u040B\u0437", true, L"/nick the"},
    {"xglybackwards capitals", L"/XGLYBACKWARDS", hello_forwards, true, L"/nick Hello"},
    {"argument blanks reach the conversion", L"/xgly", L"  Hello ", true,
     L"  " + hello_forwards + L" "},
    {"argument keeps its U+0000", L"/xgly", std::wstring(L"He\0llo", 6), true,
     std::wstring(L"\u04A2\u0437\0\u0406\u0406\u043E", 6)},
    {"no leading slash", L"xglynick", L"Hello", false, L""},
    {"trailing blank", L"/xgly ", L"Hello", false, L""},
    {"leading blank", L" /xgly", L"Hello", false, L""},
    {"digit after xgly", L"/xgly1", L"Hello", false, L""},
    {"the host's own nick", L"/nick", L"Hello", false, L""},
    {"prefix of a word", L"/xglyre", L"Hello", false, L""},
    {"word and more", L"/xglynickname", L"Hello", false, L""},
    {"empty word", L"", L"Hello", false, L""},
    {"null word", std::nullopt, L"Hello", false, L""},
    {"U+0000 after the word", std::wstring(L"/xgly\0", 6), L"Hello", false, L""},
    {"Kelvin sign for k", L"/xglynic\u212A", L"Hello", false, L""},
};

// The strings by reference, as a host passes them, and by value, as a
// script may.
TEST_F(Dispatch, ParseCommand) {
    // Differs from every answer in the table, so any write made for an unrecognised word shows up.
    const std::wstring before = L"untouched result";
    for (bool strings_by_value : {false, true})
        for (const command_case& c : command_cases) {
            const std::string name =
                std::string(c.name) + (strings_by_value ? ", by value" : ", by reference");
            bstr_cell command = cell(c.command), argument = cell(c.argument), result_text(before);
            variant result;
            // By value, the BSTR pointers themselves go into the arguments and the cells still own
            // them; the result slot stays by reference in both forms because the answer comes back
            // through it.
            const HRESULT hr =
                strings_by_value
                    ? call(object.get(), L"ParseCommand",
                           {by_value(command.value), by_value(argument.value), null_object(),
                            by_ref(result_text)},
                           &result.v)
                    : parse_command(object.get(), command, argument, result_text, &result.v);
            ASSERT_EQ(S_OK, hr) << name;
            EXPECT_EQ(VT_BOOL, V_VT(&result.v)) << name;
            EXPECT_EQ(c.recognised ? VARIANT_TRUE : VARIANT_FALSE, V_BOOL(&result.v)) << name;
            // An unrecognised word is no error: the call gives S_OK with VARIANT_FALSE and leaves
            // the result string as the host passed it.
            const std::wstring& expected = c.recognised ? c.result : before;
            EXPECT_EQ(expected, result_text.text())
                << name << ": got " << escaped(result_text.text()) << ", want "
                << escaped(expected);
            // text() reads a null cell as L"", so a missing string is compared as L"" here.
            EXPECT_EQ(c.command.value_or(L""), command.text()) << name << ": sCommand is only read";
            EXPECT_EQ(c.argument.value_or(L""), argument.text())
                << name << ": sCommandArg is only read";
        }
}

// The result string the host hands in is the host's to give: whatever it
// held, null, empty, or longer than the answer, it comes back holding the
// answer alone, with its length right.
TEST_F(Dispatch, ParseCommandReplacesWhateverResultStringItIsHanded) {
    // Longer than every answer below, so a method that reuses the string's memory must also bring
    // its length down: for "/xgly" with "Hello" from 5000 to 5.
    const std::wstring long_text(5000, L'x');
    const struct {
        const char* name;
        std::optional<std::wstring> handed;
    } results[] = {{"null", std::nullopt}, {"empty", L""}, {"longer than the answer", long_text}};
    const struct {
        const wchar_t* command;
        const wchar_t* argument;
        std::wstring answer;
    } commands[] = {{L"/xglynick", L"Hello", L"/nick " + hello_forwards},
                    {L"/xgly", L"Hello", hello_forwards},
                    {L"/xgly", L"", L""},
                    {L"/xglyresetnick", L"", L"/xglybackwards (!NP)"}};
    for (const auto& r : results)
        for (const auto& c : commands) {
            bstr_cell command(c.command), argument(c.argument), result_text = cell(r.handed);
            variant result;
            ASSERT_EQ(S_OK, parse_command(object.get(), command, argument, result_text, &result.v))
                << r.name;
            // Needed besides the text comparison, because a null BSTR would read as empty text and
            // pass for "/xgly" with an empty argument. An empty answer has to be an allocated
            // string.
            ASSERT_TRUE(result_text.value) << r.name << ": no string came back";
            // SysStringLen reads the length stored in front of the characters, which is what a
            // host goes by. A shorter text written into the old string without updating it would
            // show here.
            EXPECT_EQ(c.answer.size(), SysStringLen(result_text.value)) << r.name;
            EXPECT_EQ(c.answer, result_text.text()) << r.name;
            // The terminator is not counted in the length; it sits at the index equal to it.
            EXPECT_EQ(0, result_text.value[SysStringLen(result_text.value)]) << r.name;
        }
}

// The object answers ParseCommand without going through the type library
// when the arguments are laid out as a host lays them out. Whatever the
// layout, the answer must be the one the type library's own Invoke gives.
TEST_F(Dispatch, ParseCommandAgreesWithTheTypeLibraryForEveryLayout) {
    // ITypeInfo::Invoke does its own argument checking and conversion and then calls the vtable
    // method, bypassing the object's Invoke. Its outcome is the expected value for each
    // combination, so none is written down here.
    win::com_ptr<ITypeInfo> info;
    ASSERT_EQ(S_OK, object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()));
    win::com_ptr<_plug> vtable;
    // ITypeInfo::Invoke needs a pointer to the very interface it describes, so the _plug pointer
    // is passed to it rather than the IDispatch one.
    ASSERT_EQ(S_OK, object->QueryInterface(IID__plug, reinterpret_cast<void**>(vtable.put())));
    DISPID id = dispid_of(object.get(), L"ParseCommand");

    // A by-reference window argument needs a variable to point at; this one holds a null interface
    // and outlives the calls.
    IDispatch* no_window = nullptr;
    LONG number = 7;
    // The ways a single argument can be laid out. "nothing" is an omitted optional argument, which
    // automation passes as VT_ERROR with DISP_E_PARAMNOTFOUND.
    enum class form { by_ref, by_value, null_value, window, window_ref, number, nothing };
    struct layout {
        const char* name;
        form command, argument, window, result;
    } layouts[] = {
        {"host", form::by_ref, form::by_ref, form::window, form::by_ref},
        {"by value", form::by_value, form::by_value, form::window, form::by_ref},
        {"null strings", form::null_value, form::null_value, form::window, form::by_ref},
        {"window by reference", form::by_ref, form::by_ref, form::window_ref, form::by_ref},
        {"window missing", form::by_ref, form::by_ref, form::nothing, form::by_ref},
        {"number for a command", form::number, form::by_ref, form::window, form::by_ref},
        {"result as a number", form::by_ref, form::by_ref, form::window, form::number},
    };
    // A VB-style host calls methods as DISPATCH_METHOD | DISPATCH_PROPERTYGET.
    const WORD flag_sets[] = {DISPATCH_METHOD, DISPATCH_METHOD | DISPATCH_PROPERTYGET};
    for (WORD flags : flag_sets)
        for (const layout& l : layouts) {
            for (const command_case& c : command_cases) {
                std::string name =
                    std::string(l.name) + ", " + c.name + ", flags " + std::to_string(flags);
                // Two identical sets of cells: one for each path.
                struct cells {
                    // Each path writes into its own result cell; with a shared one, the second
                    // call would start from the first one's answer and hide a difference.
                    bstr_cell command, argument, result;
                    cells(const command_case& c)
                        : command(cell(c.command)), argument(cell(c.argument)), result(L"before") {}
                } mine(c), theirs(c);
                // Builds one argument of the requested form. The window, number and omitted forms
                // ignore the cell they are given. The VARIANTARGs own nothing: strings stay with
                // the cells, and no_window and number belong to the test.
                auto make = [&](form f, bstr_cell& cell) {
                    VARIANTARG v;
                    VariantInit(&v);
                    switch (f) {
                    case form::by_ref:
                        return by_ref(cell);
                    case form::by_value:
                        return by_value(cell.value);
                    case form::null_value:
                        return by_value(BSTR{nullptr});
                    case form::window:
                        return null_object();
                    case form::window_ref:
                        V_VT(&v) = VT_BYREF | VT_DISPATCH;
                        V_DISPATCHREF(&v) = &no_window;
                        return v;
                    case form::number:
                        return by_ref(number);
                    case form::nothing:
                        V_VT(&v) = VT_ERROR;
                        V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
                        return v;
                    }
                    return v;
                };
                auto params = [&](cells& k, std::vector<VARIANTARG>& args) {
                    // DISPPARAMS lists arguments last to first, so the result comes at index 0 and
                    // the command at index 3. The window takes k.result merely to fill the
                    // parameter.
                    args = {make(l.result, k.result), make(l.window, k.result),
                            make(l.argument, k.argument), make(l.command, k.command)};
                    // The returned structure points into args, so that vector belongs to the
                    // caller and must not be resized before the call has been made.
                    return DISPPARAMS{args.data(), nullptr, 4, 0};
                };
                std::vector<VARIANTARG> mine_args, theirs_args;
                DISPPARAMS mine_params = params(mine, mine_args);
                DISPPARAMS theirs_params = params(theirs, theirs_args);
                variant mine_result, theirs_result;
                HRESULT mine_hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags,
                                                 &mine_params, &mine_result.v, nullptr, nullptr);
                HRESULT theirs_hr = info->Invoke(vtable.get(), id, flags, &theirs_params,
                                                 &theirs_result.v, nullptr, nullptr);
                EXPECT_EQ(theirs_hr, mine_hr) << name;
                EXPECT_EQ(V_VT(&theirs_result.v), V_VT(&mine_result.v)) << name;
                // V_BOOL is meaningful only when the type is VT_BOOL. A refused call may leave
                // another type, which the check before this one has already compared.
                if (V_VT(&theirs_result.v) == VT_BOOL && V_VT(&mine_result.v) == VT_BOOL) {
                    EXPECT_EQ(V_BOOL(&theirs_result.v), V_BOOL(&mine_result.v)) << name;
                }
                // Also covers refused calls and unrecognised words, where both cells should still
                // hold the text they started with.
                EXPECT_EQ(theirs.result.text(), mine.result.text())
                    << name << ": got " << escaped(mine.result.text()) << ", want "
                    << escaped(theirs.result.text());
            }
        }
}

// Each form must be accepted and give the same conversion of "Hello", whether the window is null
// or real and whether it comes directly or through a pointer.
TEST_F(Dispatch, ParseCommandTakesTheWindowInTheFormsAHostPasses) {
    win::com_ptr<IDispatch> window = create_plug(dll); // any object will do
    IDispatch* null_window = nullptr;
    IDispatch* real_window = window.get();
    struct {
        const char* name;
        VARTYPE vt;
        IDispatch** slot;
    } cases[] = {{"null", VT_DISPATCH, &null_window},
                 {"an object", VT_DISPATCH, &real_window},
                 {"by reference, null", VT_BYREF | VT_DISPATCH, &null_window},
                 {"by reference, an object", VT_BYREF | VT_DISPATCH, &real_window}};
    for (auto& c : cases) {
        VARIANTARG arg;
        VariantInit(&arg);
        V_VT(&arg) = c.vt;
        // By reference, the argument points at the variable holding the interface pointer;
        // otherwise it carries the pointer itself. Neither adds a reference, and window keeps its
        // object alive throughout.
        if (c.vt & VT_BYREF)
            V_DISPATCHREF(&arg) = c.slot;
        else
            V_DISPATCH(&arg) = *c.slot;
        bstr_cell command(L"/xgly"), argument(L"Hello"), result_text(L"");
        variant result;
        ASSERT_EQ(S_OK,
                  call(object.get(), L"ParseCommand",
                       {by_ref(command), by_ref(argument), arg, by_ref(result_text)}, &result.v))
            << c.name;
        EXPECT_EQ(hello_forwards, result_text.text()) << c.name;
    }
}

// Arguments stand in the method's own order, since call() reverses them. A wrong number of
// arguments must give DISP_E_BADPARAMCOUNT, and a type that does not fit must give
// DISP_E_TYPEMISMATCH.
TEST_F(Dispatch, WrongArgumentsGetTheStandardErrors) {
    bstr_cell s1(L"/xgly"), s2(L"Hello"), s3(L"keep");
    LONG n = 0;
    VARIANTARG unknown;
    VariantInit(&unknown);
    V_VT(&unknown) = VT_UNKNOWN;
    V_UNKNOWN(&unknown) = nullptr;
    VARIANTARG by_ref_variant;
    variant inner;
    // inner owns the string and frees it when the test ends. The by-reference variant further down
    // merely points at inner and must not be cleared as well.
    V_VT(&inner.v) = VT_BSTR;
    V_BSTR(&inner.v) = SysAllocString(L"x");
    VariantInit(&by_ref_variant);
    V_VT(&by_ref_variant) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&by_ref_variant) = &inner.v;

    struct {
        const char* name;
        const wchar_t* method;
        std::vector<VARIANTARG> args;
        HRESULT expected;
    } cases[] = {
        {"ParseCommand without arguments", L"ParseCommand", {}, DISP_E_BADPARAMCOUNT},
        {"ParseCommand with three",
         L"ParseCommand",
         {by_ref(s1), by_ref(s2), null_object()},
         DISP_E_BADPARAMCOUNT},
        {"ParseCommand with five",
         L"ParseCommand",
         {by_ref(s1), by_ref(s2), null_object(), by_ref(s3), by_value(LONG{1})},
         DISP_E_BADPARAMCOUNT},
        {"sResult as a number",
         L"ParseCommand",
         {by_ref(s1), by_ref(s2), null_object(), by_ref(n)},
         DISP_E_TYPEMISMATCH},
        {"sResult as a by-reference variant",
         L"ParseCommand",
         {by_ref(s1), by_ref(s2), null_object(), by_ref_variant},
         DISP_E_TYPEMISMATCH},
        {"GetPublishInfo with a string for a count",
         L"GetPublishInfo",
         {by_ref(s3), by_ref(s1), by_ref(n)},
         DISP_E_TYPEMISMATCH},
        {"GetPublishInfo with two",
         L"GetPublishInfo",
         {by_ref(s3), by_ref(n)},
         DISP_E_BADPARAMCOUNT},
        {"GetPublishCommandInfo with one",
         L"GetPublishCommandInfo",
         {by_value(LONG{1})},
         DISP_E_BADPARAMCOUNT},
        {"Initialize with an unknown for a number",
         L"Initialize",
         {unknown, by_ref(s2), null_object()},
         DISP_E_TYPEMISMATCH},
    };
    for (auto& c : cases) {
        variant result;
        EXPECT_EQ(c.expected, call(object.get(), c.method, c.args, &result.v)) << c.name;
        // The same cell is passed as an in/out string in several rows, so this shows that a
        // refused call stops before writing anything.
        EXPECT_EQ(L"keep", s3.text()) << c.name;
    }
}

TEST_F(Dispatch, InvokeChecksItsOwnArguments) {
    DISPID id = dispid_of(object.get(), L"Initialize");
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    IID other = IID_IUnknown;
    // The reserved riid must be IID_NULL. Initialize takes three arguments and gets none here, so
    // this result also shows that riid is judged before the argument count.
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
              object->Invoke(id, other, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, object->Invoke(0x12345, IID_NULL, 0, DISPATCH_METHOD, &none,
                                                    nullptr, nullptr, nullptr));
    UINT count = 0;
    EXPECT_EQ(S_OK, object->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    win::com_ptr<ITypeInfo> info;
    // With a type info count of 1, index 0 is the sole valid one.
    EXPECT_EQ(DISP_E_BADINDEX, object->GetTypeInfo(1, 0, info.put()));
    ASSERT_EQ(S_OK, object->GetTypeInfo(0, 0, info.put()));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID__plug));
    // The TYPEATTR belongs to the type info and has to be handed back while info is alive. The
    // GUID check is an EXPECT so that this line runs even when it fails.
    info->ReleaseTypeAttr(attr);
}

// Null arrays with counts that say otherwise fault inside the type library's
// own Invoke and GetIDsOfNames; the object refuses them first.
TEST_F(Dispatch, MalformedCallsAreRefused) {
    VARIANTARG args[4];
    for (VARIANTARG& a : args)
        a = null_object();
    // The ids matter little: the calls that use them are to be refused for their counts and
    // pointers before any name is looked up.
    DISPID named[4] = {0, 1, 2, 3};
    struct {
        const char* name;
        DISPPARAMS params;
        bool no_params;
    } cases[] = {
        {"no DISPPARAMS", {}, true},
        {"no arguments for four", {nullptr, nullptr, 4, 0}, false},
        {"no arguments for one", {nullptr, nullptr, 1, 0}, false},
        {"no names for named arguments", {args, nullptr, 4, 1}, false},
        {"no arguments for named ones", {nullptr, named, 0, 2}, false},
        {"more named arguments than arguments", {args, named, 1, 3}, false},
    };
    for (const auto& member : testsupport::host_methods)
        for (WORD flags : {WORD{DISPATCH_METHOD}, WORD{DISPATCH_METHOD | DISPATCH_PROPERTYGET}})
            for (auto& c : cases) {
                variant result;
                UINT arg_err = 0;
                EXCEPINFO excep = {};
                // The refusal must come ahead of the count check. One argument for a method that
                // takes more would otherwise earn DISP_E_BADPARAMCOUNT, but with a null array
                // behind the count the answer is E_INVALIDARG for each member and flag set.
                EXPECT_EQ(E_INVALIDARG, object->Invoke(member.id, IID_NULL, LOCALE_USER_DEFAULT,
                                                       flags, c.no_params ? nullptr : &c.params,
                                                       &result.v, &excep, &arg_err))
                    << c.name << ", member " << std::hex << member.id;
                EXPECT_EQ(VT_EMPTY, V_VT(&result.v)) << c.name;
            }

    // GetIDsOfNames takes non-const name pointers, hence the cast on the literal.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"ParseCommand")};
    DISPID id = 0;
    EXPECT_EQ(E_POINTER, object->GetIDsOfNames(IID_NULL, nullptr, 1, LOCALE_USER_DEFAULT, &id));
    // A null array is refused even with a count of zero, so the pointer check does not depend on
    // the count.
    EXPECT_EQ(E_POINTER, object->GetIDsOfNames(IID_NULL, nullptr, 0, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(E_POINTER, object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, nullptr));
    EXPECT_EQ(E_POINTER, object->GetIDsOfNames(IID_NULL, names, 0, LOCALE_USER_DEFAULT, nullptr));
    // Well-formed calls still work after all that.
    EXPECT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(testsupport::dispid::parse_command, id);
    bstr_cell command(L"/xgly"), argument(L"Hello"), result_text(L"");
    variant result;
    EXPECT_EQ(S_OK, parse_command(object.get(), command, argument, result_text, &result.v));
    EXPECT_EQ(L"\u04A2\u0437\u0406\u0406\u043E", result_text.text());
}

// Calling through the vtable skips the checks Invoke makes on argument types, so the methods
// themselves have to answer for null output pointers.
TEST_F(Dispatch, VtableCallersGetEPointerForMissingSlots) {
    win::com_ptr<_plug> vtable;
    ASSERT_EQ(S_OK, object->QueryInterface(IID__plug, vtable.put_void()));
    BSTR text = nullptr;
    LONG n = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    VARIANT v;
    VariantInit(&v);
    win::unique_bstr known(SysAllocString(L"/xgly")), unknown(SysAllocString(L"/other"));
    EXPECT_EQ(E_POINTER, vtable->Initialize(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, vtable->GetPublishInfo(nullptr, &n, &n, &flag));
    EXPECT_EQ(E_POINTER, vtable->GetPublishInfo(&text, &n, &n, nullptr));
    EXPECT_EQ(E_POINTER, vtable->GetPublishCommandInfo(1, nullptr, &text, &text, &v));
    EXPECT_EQ(E_POINTER, vtable->GetPublishCommandInfo(1, &text, &text, &text, nullptr));
    // The null second argument is no error, being an empty string. What fails is the missing
    // result slot, which a recognised word needs.
    EXPECT_EQ(E_POINTER, vtable->ParseCommand(known.get(), nullptr, nullptr, nullptr, &flag));
    EXPECT_EQ(E_POINTER, vtable->ParseCommand(known.get(), nullptr, nullptr, &text, nullptr));
    // Some of the calls above passed a valid string slot together with a missing one. The null
    // here shows that they check the slots they need before writing to any.
    EXPECT_EQ(nullptr, text);
    // Where nothing would be written, a missing slot is no error.
    EXPECT_EQ(S_OK, vtable->GetPublishCommandInfo(3, &text, &text, nullptr, &v));
    SysFreeString(text);
    text = nullptr;
    // Index 5 names no command, so none of the three strings would be written and all may be
    // missing; the result slot is still supplied.
    EXPECT_EQ(S_OK, vtable->GetPublishCommandInfo(5, nullptr, nullptr, nullptr, &v));
    // An unrecognised word writes nothing but the flag, so the missing result string is accepted,
    // unlike for the known word above.
    EXPECT_EQ(S_OK, vtable->ParseCommand(unknown.get(), nullptr, nullptr, nullptr, &flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
}

TEST_F(Dispatch, InterfacesOfTheObject) {
    win::com_ptr<IUnknown> unknown;
    EXPECT_EQ(S_OK, object->QueryInterface(IID_IUnknown, unknown.put_void()));
    win::com_ptr<_plug> vtable;
    ASSERT_EQ(S_OK, object->QueryInterface(IID__plug, vtable.put_void()));
    win::com_ptr<IUnknown> other;
    // The object must not claim to be a factory, a custom marshaller or persistable. COM also
    // requires the output pointer to be null after a refusal, which the check on other confirms.
    for (const IID& iid : {IID_IClassFactory, IID_IMarshal, IID_IPersist}) {
        EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(iid, other.put_void()));
        EXPECT_FALSE(other);
    }
    // The vtable side answers the same as the dispatch side.
    win::unique_bstr command(SysAllocString(L"/xglyreplacenick"));
    // A raw BSTR starts out null because the parameter is in/out; afterwards the caller owns what
    // it holds and frees it.
    BSTR result_text = nullptr;
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, vtable->ParseCommand(command.get(), nullptr, nullptr, &result_text, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(std::wstring(L"/xglyforwards (!NP)"), std::wstring(result_text));
    SysFreeString(result_text);
}

// The DLL's import of an oleaut32 function pointed at a stand-in for as long
// as the object lives, to make the DLL's own allocations fail.
class import_patch {
    using thunk_word = decltype(IMAGE_THUNK_DATA{}.u1.Function);

  public:
    // Walks the import directory of the loaded image and replaces one entry in the module's
    // address table. Other modules have tables of their own, so the test's calls still reach the
    // real function, which failing_alloc depends on. If the import is not found by name, or
    // stand_in is null, nothing changes and active() is false.
    import_patch(HMODULE module, const char* name, void* stand_in) {
        // A module handle is the address at which the image is mapped, and the offsets in its
        // headers count from there.
        auto* base = reinterpret_cast<BYTE*>(module);
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
        // The descriptor array has no count; an entry whose Name is zero ends it. A zero directory
        // address means there are no imports to walk.
        for (; dir.VirtualAddress && d->Name; ++d) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "oleaut32.dll") != 0)
                continue;
            // Two parallel arrays describe each import: this one keeps the names, while the loader
            // overwrites the other with function addresses. Stepping both together ties a name to
            // the slot that calls go through.
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                // An import by ordinal has no name to compare; its union member holds a number and
                // must not be read as an offset.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                auto* by_name =
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (lstrcmpA(reinterpret_cast<const char*>(by_name->Name), name) == 0)
                    slot_ = &slots->u1.Function;
            }
        }
        // A null stand_in is a permitted way to ask for no patch, so a caller can declare the
        // object unconditionally.
        if (slot_ && stand_in) {
            original_ = *slot_;
            write(reinterpret_cast<thunk_word>(stand_in));
        }
    }
    ~import_patch() {
        // original_ is set only when a patch was made, so zero means there is nothing to restore.
        if (original_)
            write(original_);
    }
    import_patch(const import_patch&) = delete;
    import_patch& operator=(const import_patch&) = delete;
    bool active() const { return original_ != 0; }

  private:
    void write(thunk_word value) {
        DWORD was = 0;
        // The table's page may be read-only once the loader is done with it, and a plain write
        // would then raise an access violation. The old protection is saved here and put back
        // after the write.
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &was);
        *slot_ = value;
        // VirtualProtect requires somewhere to store the previous protection, so was serves again
        // as the output.
        VirtualProtect(slot_, sizeof *slot_, was, &was);
    }
    thunk_word* slot_ = nullptr;
    thunk_word original_ = 0;
};

// Long arguments, each the length asked for: a text converts the same
// whatever the length at which it is cut.
std::wstring repeated(const std::wstring& pattern, std::size_t n) {
    // Appends whole copies and then cuts: four units repeated to 6 grow to 8 and lose 2. The cut
    // may split a pair such as th. The pattern must not be empty, or the loop would never reach a
    // nonzero n.
    std::wstring text;
    while (text.size() < n)
        text += pattern;
    text.resize(n);
    return text;
}

std::wstring forwards_of(const std::wstring& text) {
    // As many units as the input has, because forwards maps letters one to one or merges pairs;
    // the resize that follows trims it to the count returned.
    std::u16string out(text.size(), u'\0');
    out.resize(
        ChrSet::forwards(reinterpret_cast<const char16_t*>(text.data()), text.size(), out.data()));
    return std::wstring(out.begin(), out.end());
}

const std::wstring english = L"Matthew, that little bottle: Thursday without the letter. ";
const std::wstring tshe = L"\u040B", pi = L"\u03C0";

// A named generator of test text. make must return exactly n units, since the length decides which
// path ParseCommand takes. A plain function pointer is enough because the lambdas capture nothing.
struct long_text {
    const char* name;
    std::wstring (*make)(std::size_t n);
};

// Backwards from a shorter result to one twice as long: the string the
// result is written into has to grow, in the first piece or after some.
const long_text long_texts[] = {
    {"English-like", [](std::size_t n) { return repeated(english, n); }},
    {"all t, into pi pairs", [](std::size_t n) { return repeated(L"t", n); }},
    {"English-like forwards", [](std::size_t n) { return repeated(forwards_of(english), n); }},
    {"all tshe", [](std::size_t n) { return repeated(tshe, n); }},
    {"all pi and a U+0000", [](std::size_t n) { return repeated(pi + pi + L'\0' + pi, n); }},
    {"half plain, then tshe",
     [](std::size_t n) { return repeated(L"x", n / 2) + repeated(tshe, n - n / 2); }},
    {"tshe, then pi-heavy English", [](std::size_t n) {
         // An eighth of U+040B first, then mixed text: at n = 16384 that is 2048 units, which
         // backwards turns into 4096 letters before the English part begins.
         return repeated(tshe, n / 8) + repeated(pi + forwards_of(english), n - n / 8);
     }}};

const wchar_t* const every_command[] = {L"/xgly",          L"/xglynick",        L"/xglyforwards",
                                        L"/xglybackwards", L"/xglyreplacenick", L"/xglyresetnick"};

// What the thread's buffer gives for command and argument: the reply, then
// the argument converted.
std::wstring through_thread_buffer(const std::wstring& command, const std::wstring& argument) {
    // The words whose answer contains the argument, each with the text put in front of it. The two
    // nick words without conversion are handled after the loop.
    const std::wstring replies[][2] = {{L"/xgly", L""},
                                       {L"/xglynick", L"/nick "},
                                       {L"/xglyforwards", L"/nick "},
                                       {L"/xglybackwards", L"/nick "}};
    for (const auto& r : replies) {
        if (command != r[0])
            continue;
        // wchar_t and char16_t are both 16 bits wide on Windows, so the same units can be read
        // through either type.
        auto* source = reinterpret_cast<const char16_t*>(argument.data());
        auto* head = reinterpret_cast<const char16_t*>(r[1].data());
        const ChrSet::text_buffer* converted =
            command == L"/xglybackwards"
                ? ChrSet::ConvertBackwards(source, argument.size(), head, r[1].size())
                : ChrSet::ConvertForwards(source, argument.size(), head, r[1].size());
        if (!converted)
            return L"(out of memory)";
        // The head is stored directly before data and is not counted in length. For "/nick " this
        // steps back 6 units and then copies 6 plus length. Copying into a wstring keeps the
        // answer when the buffer is used again.
        const char16_t* from = converted->data - r[1].size();
        return std::wstring(from, from + r[1].size() + converted->length);
    }
    return command == L"/xglyreplacenick" ? L"/xglyforwards (!NP)" : L"/xglybackwards (!NP)";
}

// From a length on, ParseCommand converts into the string it hands the host,
// growing it where backwards lengthens the text more than it allows for.
// Across that length the answers are those of the thread's buffer, and
// whole: the string's length is the text's, and a terminator follows it.
TEST_F(Dispatch, LongTextsAcrossTheCutOverAsThroughTheThreadBuffer) {
    std::vector<std::size_t> lengths;
    // Two units either side of each threshold: 16382 to 16386 and 32766 to 32770, ten lengths in
    // all. Every word runs at all ten, so both paths are covered for each direction of conversion.
    for (std::size_t from : {plug::backwards_direct_from, plug::forwards_direct_from})
        for (std::size_t n = from - 2; n <= from + 2; ++n)
            lengths.push_back(n);
    for (const long_text& t : long_texts)
        for (std::size_t n : lengths) {
            const std::wstring text = t.make(n);
            // A generator that missed its length could put the text on the wrong side of the
            // threshold without any other sign.
            ASSERT_EQ(n, text.size());
            for (const wchar_t* word : every_command) {
                const std::string name =
                    std::string(t.name) + ", " + std::to_string(n) + " units, " + escaped(word);
                const std::wstring expected = through_thread_buffer(word, text);
                bstr_cell command(word), argument(text), result_text(L"the host's");
                variant result;
                ASSERT_EQ(S_OK,
                          parse_command(object.get(), command, argument, result_text, &result.v))
                    << name;
                EXPECT_EQ(VARIANT_TRUE, V_BOOL(&result.v)) << name;
                // Fatal, because the terminator check below indexes the string at expected.size()
                // and needs the length to match.
                ASSERT_EQ(expected.size(), SysStringLen(result_text.value)) << name;
                // Compared inside EXPECT_TRUE so that a mismatch does not print tens of thousands
                // of characters.
                EXPECT_TRUE(expected == result_text.text()) << name;
                EXPECT_EQ(0, result_text.value[expected.size()]) << name;
            }
        }
}

// Out of memory at any allocation, on either side of the cut-over: the host
// gets E_OUTOFMEMORY and its string as it was. A string that cannot be
// shrunk in place is copied.
int allocations_left = 0;
// Grants the number of allocations set in allocations_left and refuses the rest: with 1, the first
// call succeeds and leaves 0, and the second returns null. The real function is reached through
// the test's own import, which is not patched.
BSTR WINAPI failing_alloc(const OLECHAR* text, UINT n) {
    return allocations_left-- > 0 ? SysAllocStringLen(text, n) : nullptr;
}
// Reports failure and leaves the string untouched, as the real function does when memory runs out.
// It does not draw on allocations_left.
INT WINAPI failing_realloc(BSTR*, const OLECHAR*, UINT) {
    return FALSE;
}

TEST_F(Dispatch, LongTextsOutOfMemory) {
    // 16383, 16384, 32767 and 32768. The backwards word takes the direct path from the second on,
    // the forwards words only at the last.
    const std::size_t lengths[] = {plug::backwards_direct_from - 1, plug::backwards_direct_from,
                                   plug::forwards_direct_from - 1, plug::forwards_direct_from};
    const struct {
        const char* name;
        const wchar_t* command;
        // Picked from long_texts by position, so inserting or reordering entries there changes
        // what these rows test.
        const long_text& text;
        // On the direct path the rows count one allocation for the string, one if it must grow,
        // and one for a copy if shrinking in place is refused. All tshe with shrinking refused
        // needs 1 + 1 + 1 = 3; the half-plain text, which grows but may shrink, needs 2.
        int allocations; // that succeed before the first is refused
        bool realloc_fails;
        bool answered; // from the cut-over on; below it, one string is all it takes
    } cases[] = {
        {"forwards, the string refused", L"/xgly", long_texts[0], 0, false, false},
        {"backwards, the string refused", L"/xglybackwards", long_texts[2], 0, false, false},
        {"backwards, growing refused", L"/xglybackwards", long_texts[3], 1, false, false},
        {"backwards, growing refused after pieces", L"/xglybackwards", long_texts[5], 1, false,
         false},
        {"backwards, grown", L"/xglybackwards", long_texts[5], 2, false, true},
        {"backwards, shrinking refused, copied", L"/xglybackwards", long_texts[0], 2, true, true},
        {"nick, shrinking refused, copied", L"/xglynick", long_texts[1], 2, true, true},
        {"backwards, grown, shrinking refused, copied", L"/xglybackwards", long_texts[3], 3, true,
         true},
        {"backwards, shrinking and its copy refused", L"/xglybackwards", long_texts[0], 1, true,
         false},
        {"forwards, shrinking and its copy refused", L"/xglyforwards", long_texts[1], 1, true,
         false},
    };
    for (const auto& c : cases)
        for (std::size_t n : lengths) {
            const std::string name = std::string(c.name) + ", " + std::to_string(n) + " units";
            const std::wstring text = c.text.make(n);
            const std::wstring expected = through_thread_buffer(c.command, text);
            // These strings are allocated before the patch and through the test's own import, so
            // they use up none of the allowance.
            bstr_cell command(c.command), argument(text), result_text(L"the host's");
            win::com_ptr<_plug> vtable;
            ASSERT_EQ(S_OK, object->QueryInterface(IID__plug, vtable.put_void()));
            VARIANT_BOOL handled = VARIANT_FALSE;
            HRESULT hr;
            {
                // The inner scope limits both patches to the one call: their destructors restore
                // the DLL's imports before results are compared or the next row begins.
                import_patch alloc(dll.module.get(), "SysAllocStringLen",
                                   reinterpret_cast<void*>(failing_alloc));
                import_patch realloc(dll.module.get(), "SysReAllocStringLen",
                                     c.realloc_fails ? reinterpret_cast<void*>(failing_realloc)
                                                     : nullptr);
                // If the DLL did not import these functions by name, no allocation would be
                // refused and the rows would prove nothing, so the test stops here. The realloc
                // patch has to be active only where the row asks for it.
                ASSERT_TRUE(alloc.active() && (!c.realloc_fails || realloc.active())) << name;
                // Set immediately before the call, so the allowance counts what ParseCommand
                // allocates and nothing earlier.
                allocations_left = c.allocations;
                hr = vtable->ParseCommand(command.value, argument.value, nullptr,
                                          &result_text.value, &handled);
            }
            bool backwards = std::wstring(c.command) == L"/xglybackwards";
            bool direct =
                n >= (backwards ? plug::backwards_direct_from : plug::forwards_direct_from);
            // Below the threshold a single string is enough, so any nonzero allowance succeeds
            // whatever the row says. The "growing refused" row with 1 allocation is thus answered
            // at 16383 units and fails at 16384.
            bool answered = direct ? c.answered : c.allocations > 0;
            if (answered) {
                EXPECT_EQ(S_OK, hr) << name;
                EXPECT_TRUE(expected == result_text.text()) << name;
            } else {
                EXPECT_EQ(E_OUTOFMEMORY, hr) << name;
                // The host's string may be replaced only once the whole answer exists; freeing or
                // overwriting it earlier would lose it when a later allocation fails.
                EXPECT_EQ(L"the host's", result_text.text()) << name;
            }
        }
}

} // namespace
