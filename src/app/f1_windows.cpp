#include "app/f1_windows.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/chargement.hpp"
#include "app/circuits_ui.hpp"
#include "app/comparaison.hpp"
#include "app/mod.hpp"
#include "laps/circuits.hpp"

namespace {

// A received car: the session when none is loaded (its own laps, its metadata, its circuit by
// name), else one more compared file; comparison mode on either way.
void install_car(App& app, DownloadedCar car) {
    SessionLaps& d = app.data;
    if (!d.session) {
        const std::string circuit = car.file_meta.circuit;
        app.install_session(std::move(car.session_data), std::nullopt);
        d.laps = std::move(car.lap_list);
        d.fixed_laps = true;
        after_load_setup(app);
        d.session_info = std::move(car.file_meta);
        if (auto index = find_circuit_by_name(d.circuits, circuit)) apply_circuit(app, *index);
    } else {
        auto f = std::make_unique<ComparedFile>();
        f->session = std::move(car.session_data);
        f->name = std::move(car.label);
        f->laps = std::move(car.lap_list);
        f->infos = std::move(car.file_meta);
        f->keep_laps = true;
        d.compared_files.push_back(std::move(f));
        forget_compared_values(app);
        mark_comparison_stale(app);
    }
    set_compare_mode(app, true);
}


// The cars of the download thread into the App.
class AppCarSink final : public F1CarSink {
public:
    explicit AppCarSink(App& app) : app_(app) {}
    void car_loaded(DownloadedCar car) override { install_car(app_, std::move(car)); }
    void car_failed(std::string text) override {
        app_.status_message = std::move(text);
        app_.status_is_error = true;
    }

private:
    App& app_;
};

}  // namespace

void open_f1_dialog(App& app) { open_f1_dialog(app.f1); }

void apply_f1_edits(App& app, const F1DialogEdits& edits) { apply_f1_edits(app.f1, edits); }

bool poll_f1_jobs(App& app) {
    AppCarSink sink(app);
    return poll_f1_jobs(app.f1, sink);
}

void f1_dialog_frame(App& app) {
    AppCarSink sink(app);
    f1_dialog_frame(app.f1, sink);
}
