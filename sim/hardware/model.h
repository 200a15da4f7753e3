// What every hardware model is: an object made for a devicetree node because of its compatible.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/firmware/devicetree.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::sim {

using namespace kernel;
using namespace std::chrono_literals;
using host::Duration;
using host::Timer;

class Model : Pinned {
public:
    virtual ~Model() = default;

    /// For a model that also plays software which is not ours, such as a client or a host-side driver.
    /// It starts once the modules are loaded, and stops before any device is unbound.
    virtual Result<> start() { return {}; }
    virtual void stop() {}
};

/// Defined once beside each model, which takes its node as its constructor's argument:
///     const ModelFor<Lcdif> lcdif_model{"fsl,imx8mp-lcdif", "fsl,imx93-lcdif"};
template <class T>
struct ModelFor;

using ModelFactory = std::unique_ptr<Model> (*)(device_node&);
void register_model(const char* compatible, ModelFactory);

template <class T>
struct ModelFor {
    ModelFor(std::initializer_list<const char*> compatibles)
    {
        for (const char* compatible : compatibles)
            register_model(compatible, [](device_node& node) -> std::unique_ptr<Model> {
                return std::make_unique<T>(node);
            });
    }
};

/// The node's model, made now if it has not been; null if its compatibles have none.
Model* find_model(device_node*);

template <class T>
T* find_model(device_node* node)
{
    return dynamic_cast<T*>(find_model(node));
}

template <class T>
T& model_of(device_node& node)
{
    T* model = find_model<T>(&node);
    if (!model)
        host::panic("%s has no model of the kind that is wanted", node.path.c_str());
    return *model;
}

/// The model of the node that a phandle property points at, or null.
template <class T>
T* linked_model(const device_node& node, const char* property)
{
    const auto cells = node.cells(property);
    return cells.empty() ? nullptr : find_model<T>(host::node_of_phandle(cells[0]));
}

/// Makes the model of every node that has one, and starts those that have not been started.
void create_models();
Result<> start_models();

/// A place in the one order of all that happens to the hardware, register accesses included.
struct Moment {
    Duration time;
    u64 order;

    static Moment now();
};

/// Something that a model saw, other than a register access: "vdd on", "pix 148500000 Hz".
struct Event {
    Moment when;
    std::string text;
};

void record_event(std::string text);
std::vector<Event>& events();
/// The texts of the events since the last call.
std::vector<std::string> take_events();

} // namespace vestrel::sim
