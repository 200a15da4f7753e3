/*
 * Turns a board's name into a running simulated machine. The constructor loads the named
 * devicetree and allows the log messages that its root node lists. Powering on makes the models
 * and platform devices once, and bringing up then loads the modules, starts the models and lets
 * the work settle. Looking up a device powers the board on first, so edits to the devicetree
 * belong before that.
 */
#include "sim/board.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vestrel::sim {
namespace {

std::filesystem::path boards_folder()
{
    return host::build_folder() / "boards";
}

} // namespace

std::vector<std::string> board_names()
{
    std::vector<std::string> names;
    std::ifstream list{boards_folder() / "boards.list"};
    for (std::string name; list >> name;)
        names.push_back(name);
    return names;
}

Board::Board(const std::string& name, u32 seed) : Machine(seed)
{
    if (!std::ranges::count(board_names(), name))
        throw std::runtime_error("there is no board named " + name);
    std::ifstream file{boards_folder() / (name + ".dtb"), std::ios::binary};
    const std::vector<u8> blob{std::istreambuf_iterator<char>{file}, {}};
    if (!host::load_devicetree(blob))
        throw std::runtime_error("the devicetree of " + name + " is missing or malformed");

    for (const std::string& text : host::node("/").strings("vestrel,allowed-messages"))
        host::allow_log(text);
}

void Board::power_on()
{
    // The flag is set before the work, so a nested or repeated call returns at once.
    if (std::exchange(powered_, true))
        return;
    create_models();
    host::populate_platform_devices();
}

Result<> Board::bring_up()
{
    power_on();
    // Modules named by the board load before those matched by alias; the first failure returns
    // before the models start.
    for (const std::string& name : host::node("/").strings("vestrel,modules"))
        TRY(host::load_module(name));
    for (const std::string& name : host::matching_modules())
        TRY(host::load_module(name));
    TRY(start_models());
    host::settle();
    return {};
}

device& Board::device_at(std::string_view label)
{
    power_on();
    const device_node& node = host::node(label);
    for (device* dev : host::all_devices()) {
        // Several devices can share a node; the one wanted sits on a bus.
        if (dev->of_node == &node && dev->bus)
            return *dev;
    }
    throw std::runtime_error("there is no device for " + node.path);
}

} // namespace vestrel::sim
