// SPDX-License-Identifier: MIT
// serialxfer._transfer, the compiled part of the Python package: runs one
// send or receive through the tool's own commands (cli/embedded_transfer.h)
// with the GIL released, taking it back only a few times a second to call
// the progress callable and to look for signals (Ctrl-C) and a stop request.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/embedded_transfer.h"

namespace py = pybind11;

namespace {

// How often the loop takes the GIL to look for a signal or a stop request,
// and how often at most the progress callable is called.
constexpr double kLookSeconds = 0.1;
constexpr double kProgressSeconds = 0.25;

double nowSeconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Called by the drive loop every round without the GIL; mostly returns at
// once. What the Python side raised is kept and raised again once the
// transfer has ended cleanly.
class PythonObserver : public cli::TransferObserver {
  public:
    PythonObserver(py::object callback, py::object stopEvent)
        : callback_(std::move(callback)), stopEvent_(std::move(stopEvent)) {}

    bool progress(const std::string& name, int64_t done, int64_t total) override {
        double now = nowSeconds();
        bool news = !name.empty() && (name != name_ || done != done_ || total != total_);
        bool progressDue = news && now >= nextProgress_ && !callback_.is_none();
        if (now < nextLook_ && !progressDue) return false;
        nextLook_ = now + kLookSeconds;
        py::gil_scoped_acquire gil;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (!stopEvent_.is_none() && stopEvent_.attr("is_set")().cast<bool>()) {
                stopRequested_ = true;
                return true;
            }
            if (progressDue) {
                nextProgress_ = now + kProgressSeconds;
                name_ = name;
                done_ = done;
                total_ = total;
                callback_(name, done, total >= 0 ? py::int_(total) : py::object(py::none()));
            }
        } catch (py::error_already_set& error) {
            error_ = std::make_unique<py::error_already_set>(std::move(error));
            return true;
        }
        return false;
    }

    // The exception that stopped the transfer, or None.
    py::object error() const { return error_ ? error_->value() : py::object(py::none()); }
    bool stopRequested() const { return stopRequested_; }

  private:
    py::object callback_;
    py::object stopEvent_;
    std::unique_ptr<py::error_already_set> error_;
    bool stopRequested_ = false;
    double nextLook_ = 0;
    double nextProgress_ = 0;
    std::string name_;
    int64_t done_ = -1;
    int64_t total_ = -1;
};

using FileTuple = std::tuple<std::string, int64_t, std::string, double>;

// The outcome as the Python side reads it.
py::tuple outcome(const cli::EmbeddedResult& result, const PythonObserver& observer) {
    std::vector<FileTuple> done;
    for (const cli::FileDone& file : result.files)
        done.emplace_back(file.name, file.size, file.path, file.seconds);
    return py::make_tuple(result.status, result.badRequest, result.message, result.partialPath,
                          done, observer.error(), observer.stopRequested(), result.answer);
}

py::tuple run(bool receiving, const std::string& device, intptr_t handle,
              const std::string& protocol, const std::vector<std::string>& files,
              const std::string& directory, int32_t baud, bool overwrite,
              const std::vector<std::pair<std::string, std::string>>& options, py::object progress,
              py::object stopEvent) {
    cli::EmbeddedRequest request;
    request.receiving = receiving;
    request.device = device;
    request.handle = handle;
    request.protocol = protocol;
    request.files = files;
    request.directory = directory;
    request.baud = baud;
    request.overwrite = overwrite;
    request.options = options;
    PythonObserver observer(std::move(progress), std::move(stopEvent));
    cli::EmbeddedResult result;
    {
        py::gil_scoped_release release;
        result = cli::runEmbeddedTransfer(request, &observer);
    }
    return outcome(result, observer);
}

py::tuple runCommand(const std::string& command, const std::string& device, intptr_t handle,
                     const std::vector<std::string>& words, py::object progress,
                     py::object stopEvent) {
    PythonObserver observer(std::move(progress), std::move(stopEvent));
    cli::EmbeddedResult result;
    {
        py::gil_scoped_release release;
        result = cli::runEmbeddedCommand(command, device, handle, words, &observer);
    }
    return outcome(result, observer);
}

}  // namespace

PYBIND11_MODULE(_transfer, module) {
    module.doc() = "The compiled core of serialxfer; use the serialxfer package instead.";
    module.def("run", &run, py::arg("receiving"), py::arg("device"), py::arg("handle"),
               py::arg("protocol"), py::arg("files"), py::arg("directory"), py::arg("baud"),
               py::arg("overwrite"), py::arg("options"), py::arg("progress"), py::arg("stop_event"),
               "Runs one send or receive; returns (status, bad_request, message, partial_path, "
               "files, raised, stop_requested, answer).");
    module.def("run_command", &runCommand, py::arg("command"), py::arg("device"), py::arg("handle"),
               py::arg("words"), py::arg("progress"), py::arg("stop_event"),
               "Runs text-send, text-capture or dial with the tool's words; returns as run.");
}
