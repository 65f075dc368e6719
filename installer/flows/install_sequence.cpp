// The installation itself, with its one error path.
#include "install_sequence.h"

#include "installation/host_entry.h"
#include "installation/installation.h"
#include "platform/install_log.h"

namespace {

// What the window shows of the table's walk: each row's step, its status
// text and progress points, before the row writes. A row without a text of
// its own goes on under the step before it.
struct install_step {
    piece_kind kind;
    int fill;              // twips; 0: none
    const wchar_t* status; // null: none
    bool catch_up_after;
};
constexpr install_step steps[] = {
    {piece_kind::plugin_file, 0, nullptr, true},
    {piece_kind::host_keys, 2100, L"Status: Making plugin registry keys...", false},
    {piece_kind::host_value, 0, nullptr, false},
    {piece_kind::class_tree, 3200, L"Status: Registring the plugin...", true},
    {piece_kind::entry_copy, 0, nullptr, false},
    {piece_kind::apps_entry, 0, nullptr, false},
};

constexpr bool steps_in_order() {
    unsigned i = 0;
    for (const install_step& step : steps)
        if (static_cast<unsigned>(step.kind) != i++)
            return false;
    return i == piece_kinds;
}
static_assert(steps_in_order(), "a step for each row of the table, in its order");

// Only a registered plug-in is worth a reload by a running host.
void reload_plugins(install_view& progress, bool& reloaded) {
    reloaded = true;
    progress.fill(3700);
    progress.status(L"Status: Reloading Plugins...");
    log_start(L"broadcasting MessengerPlus_PluginChange");
    NotifyPluginChange();
    log_end(std::nullopt);
    progress.fill(4290);
    progress.catch_up();
}

outcome install_sequence(install_view& progress, install_run& run, const std::wstring& plugin_dir,
                         bool& reloaded) {
    progress.status(L"Status: Extracting the plugin...");
    progress.fill(1100);

    log_start(L"plug-in directory \"" + plugin_dir + L"\"");
    outcome located = locate_plugin(plugin_dir, run.where);
    if (located)
        explain_missing_plugin_dir(*located);
    if (outcome bad = log_end(located))
        return bad;
    log_start(L"loading the plug-in from the installer");
    if (outcome bad = log_end(load_payload(run.bytes)))
        return bad;
    // Before anything is written: every piece can go where it must.
    log_start(L"checking where the installation goes");
    if (outcome bad = log_end(check_install(run)))
        return bad;

    for (const install_step& step : steps) {
        if (step.fill)
            progress.fill(step.fill);
        if (step.status)
            progress.status(step.status);
        if (outcome bad = row_of(step.kind).write(run))
            return bad;
        if (step.catch_up_after)
            progress.catch_up();
        // Once the plug-in works, where Windows users look to remove it.
        if (step.kind == piece_kind::class_tree)
            reload_plugins(progress, reloaded);
    }
    progress.status(L"Status: Install Complete.");
    return std::nullopt;
}

} // namespace

bool run_installation(install_view& view, const std::wstring& plugin_dir) {
    install_run run;
    run.catch_up = [&view] { view.catch_up(); };
    bool reloaded = false;
    if (outcome bad = install_sequence(view, run, plugin_dir, reloaded)) {
        // What this run wrote goes, last first; a host that reloaded
        // meanwhile reloads again.
        take_back_install(run);
        if (reloaded)
            NotifyPluginChange();
        view.failed(error_box_text(*bad));
        return false;
    }
    finish_install(run);
    view.installed();
    return true;
}
