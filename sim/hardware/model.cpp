#include "sim/hardware/model.h"

namespace vestrel::sim {
namespace {

std::map<std::string, ModelFactory>& factories()
{
    static std::map<std::string, ModelFactory> by_compatible;
    return by_compatible;
}

class Models : public host::Service {
public:
    std::vector<Event> events;
    size_t events_taken = 0;
    u64 moments = 0;

    // A model goes before those that it found while it was being made.
    ~Models() override
    {
        while (!models_.empty())
            models_.pop_back();
    }

    Model* find(device_node& node)
    {
        // The entry stays null while the model is made, which ends a circle of models that look for each
        // other.
        if (const auto [entry, is_new] = by_node_.try_emplace(&node, nullptr); is_new) {
            for (const std::string& compatible : node.strings("compatible")) {
                if (const auto factory = factories().find(compatible); factory != factories().end()) {
                    auto model = factory->second(node);
                    entry->second = models_.emplace_back(std::move(model)).get();
                    break;
                }
            }
        }
        return by_node_[&node];
    }

    Result<> start()
    {
        for (; started_ < models_.size(); ++started_)
            TRY(models_[started_]->start());
        return {};
    }

    void prepare_tear_down() override
    {
        while (started_ > 0)
            models_[--started_]->stop();
    }

private:
    std::vector<std::unique_ptr<Model>> models_;
    std::map<const device_node*, Model*> by_node_;
    size_t started_ = 0;
};

} // namespace

void register_model(const char* compatible, ModelFactory factory)
{
    if (!factories().emplace(compatible, factory).second)
        host::panic("there are two models for %s", compatible);
}

Model* find_model(device_node* node)
{
    return of_device_is_available(node) ? host::service<Models>().find(*node) : nullptr;
}

void create_models()
{
    for (device_node* node : host::all_nodes())
        find_model(node);
}

Result<> start_models()
{
    return host::service<Models>().start();
}

Moment Moment::now()
{
    return {host::now(), host::service<Models>().moments++};
}

void record_event(std::string text)
{
    events().push_back({Moment::now(), std::move(text)});
}

std::vector<Event>& events()
{
    return host::service<Models>().events;
}

std::vector<std::string> take_events()
{
    std::vector<std::string> texts;
    for (size_t i = std::exchange(host::service<Models>().events_taken, events().size()); i < events().size();
         ++i)
        texts.push_back(events()[i].text);
    return texts;
}

} // namespace vestrel::sim
