// A report descriptor is a program: global and local items set state, and each main item uses it.
#include "platform/host/hid/report_descriptor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vestrel::kernel::host {
namespace {

// Turns a descriptor's bytes into collections, fields and report sizes, and then reads and writes
// single values by bit position. The parser takes one item at a time off the front of the input.
// Global and local items alter parser state, and each main item resolves the pending usages and
// either opens or closes a collection or appends a field. Any error ends the parse, so state left
// half changed by a failed item is not used again. The functions after the parser work on its
// finished result or on a control's bit position.
constexpr size_t max_pushed_states = 16;
constexpr u32 max_field_bits = 256;

/// An item's prefix without its size.
enum class Tag : u8 {
    input = 0x80,
    output = 0x90,
    collection = 0xa0,
    feature = 0xb0,
    end_collection = 0xc0,

    usage_page = 0x04,
    logical_minimum = 0x14,
    logical_maximum = 0x24,
    physical_minimum = 0x34,
    physical_maximum = 0x44,
    unit_exponent = 0x54,
    unit = 0x64,
    report_size = 0x74,
    report_id = 0x84,
    report_count = 0x94,
    push = 0xa4,
    pop = 0xb4,

    usage = 0x08,
    usage_minimum = 0x18,
    usage_maximum = 0x28,
    delimiter = 0xa8,
};

enum class ItemType { main, global, local, reserved };

i64 sign_extend(u64 value, u32 bits)
{
    // Shifts the value's top bit up to bit 63 and back down arithmetically, so 0x81 with 8 bits
    // gives -127. Zero bits need their own answer, because a shift by 64 is undefined.
    return bits == 0 ? 0 : static_cast<i64>(value << (64 - bits)) >> (64 - bits);
}

struct Item {
    Tag tag;
    u32 size;
    u32 data;

    // Bits 2 and 3 of the prefix hold the type, in the order of the enumerators: 0x80 gives main,
    // 0x04 global, 0x08 local. A prefix with both bits set is reserved, and the parser refuses it.
    ItemType type() const { return static_cast<ItemType>(std::to_underlying(tag) >> 2 & 3); }
    i64 signed_data() const { return sign_extend(data, 8 * size); }
};

Result<Item> take_item(Bytes& rest)
{
    // The size code 3 stands for four bytes, not three.
    constexpr u32 sizes[] = {0, 1, 2, 4};
    // The caller must pass at least one byte. As an example, 26 ff 7f splits into tag 0x24,
    // logical_maximum, and size code 2, with 0x7fff as its data.
    Item item{.tag = static_cast<Tag>(rest[0] & ~3), .size = sizes[rest[0] & 3], .data = 0};
    const auto data = slice(rest, 1, item.size);
    if (!data)
        return Error::einval;
    // A short item fills the low bytes, and the others stay zero from the initialiser. Whoever
    // needs a sign gets it from signed_data(), which is why the size is kept.
    std::ranges::copy(*data, mutable_bytes_of(item.data).begin());
    rest = rest.subspan(1 + item.size);
    return item;
}

/// Whether a maximum is signed shows only once the minimum is known.
struct Limits {
    Item minimum{};
    Item maximum{};

    HidRange range() const
    {
        // With a minimum of 0, the one-byte maximum 0xff is 255. With a minimum of -127, the same
        // byte would be -1. Items that were not given have size 0 and yield the range 0 to 0.
        return {minimum.signed_data(), minimum.signed_data() < 0 ? maximum.signed_data() : maximum.data};
    }
};

/// A usage as an item gives it: a bare id waits for the page that holds when the main item comes.
struct LocalUsage {
    u32 value = 0;
    bool extended = false;

    // Id 0x30 in page 1 becomes 0x00010030. An extended value already carries its page and ignores
    // the current one.
    HidUsage in_page(u32 usage_page) const { return extended ? value : usage_page << 16 | value; }
};

struct LocalRange {
    LocalUsage minimum;
    LocalUsage maximum;
};

struct GlobalState {
    u32 usage_page = 0;
    Limits logical;
    Limits physical;
    i32 unit_exponent = 0;
    u32 unit = 0;
    u32 report_size = 0;
    u32 report_count = 0;
    u8 report_id = 0;
};

class Parser {
public:
    // Callable on an rvalue alone, because the result is moved out and the parser is spent
    // afterwards.
    Result<ReportDescriptor> parse(Bytes rest) &&
    {
        while (!rest.empty())
            TRY(run(TRY(take_item(rest))));
        // A collection still open at the end means that the descriptor is unbalanced.
        if (collection_)
            return Error::einval;
        return std::move(result_);
    }

private:
    Result<> run(Item item)
    {
        switch (item.type()) {
        case ItemType::main: {
            if (in_delimited_set_)
                return Error::einval;
            // Usages are resolved here and not when they are read, since a usage page given after
            // them but before the main item still applies to them.
            usages_ = TRY(resolve_usages());
            TRY(run_main(item));
            // Local state lasts for one main item, and that includes collection and
            // end_collection. Without this, a collection's usage would leak into the first field
            // inside it.
            local_usages_.clear();
            usage_minimum_ = {};
            return {};
        }
        case ItemType::global:
            return run_global(item);
        case ItemType::local:
            return run_local(item);
        default:
            return Error::einval;
        }
    }

    Result<> run_main(Item item)
    {
        switch (item.tag) {
        case Tag::input:
            return add_field(HidReportType::input, item.data);
        case Tag::output:
            return add_field(HidReportType::output, item.data);
        case Tag::feature:
            return add_field(HidReportType::feature, item.data);
        case Tag::collection:
            // The parent is the collection open so far. Collections are linked by index, as the
            // vector may move its elements when it grows.
            result_.collections.push_back(
                {item.data, usages_.empty() ? 0 : static_cast<HidUsage>(usages_[0].minimum), collection_});
            collection_ = result_.collections.size() - 1;
            return {};
        case Tag::end_collection:
            if (!collection_)
                return Error::einval;
            // Closing steps back to the parent, and from an outermost collection to none, so a
            // further end_collection is refused.
            collection_ = result_.collections[*collection_].parent;
            return {};
        default:
            return Error::einval;
        }
    }

    Result<> run_global(Item item)
    {
        switch (item.tag) {
        case Tag::usage_page:
            global_.usage_page = item.data;
            return {};
        case Tag::logical_minimum:
            global_.logical.minimum = item;
            return {};
        case Tag::logical_maximum:
            global_.logical.maximum = item;
            return {};
        case Tag::physical_minimum:
            global_.physical.minimum = item;
            return {};
        case Tag::physical_maximum:
            global_.physical.maximum = item;
            return {};
        case Tag::unit_exponent:
            // The exponent is a signed nibble: 0xe means -2, and higher bits are ignored.
            global_.unit_exponent = static_cast<i32>(sign_extend(item.data, 4));
            return {};
        case Tag::unit:
            global_.unit = item.data;
            return {};
        case Tag::report_size:
            global_.report_size = item.data;
            return item.data <= max_field_bits ? Error::none : Error::einval;
        case Tag::report_count:
            // Any count is accepted here. The limit depends on the size too, and is checked when a
            // field is added.
            global_.report_count = item.data;
            return {};
        case Tag::report_id:
            global_.report_id = static_cast<u8>(item.data);
            // Id 0 is refused because it marks the reports of a descriptor that gives no ids, as
            // the initial global state does.
            return item.data >= 1 && item.data <= 0xff ? Error::none : Error::einval;
        case Tag::push:
            pushed_.push_back(global_);
            // The state is stored before the check, so 16 pushes pass and the 17th ends the parse.
            return pushed_.size() <= max_pushed_states ? Error::none : Error::einval;
        case Tag::pop:
            if (pushed_.empty())
                return Error::einval;
            global_ = pushed_.back();
            pushed_.pop_back();
            return {};
        default:
            return Error::einval;
        }
    }

    /// Designators and strings say nothing about the data. Of a delimited set of usages, which are
    /// alternative names of one control, the first is the one it goes by.
    Result<> run_local(Item item)
    {
        // Four bytes of data mean that the usage names its page itself. Shorter ones hold a bare
        // id.
        const LocalUsage usage{item.data, item.size == sizeof(HidUsage)};
        switch (item.tag) {
        case Tag::usage:
            // A single usage is kept as a range of one, so that later code has one form to handle.
            if (takes_usage())
                local_usages_.push_back({usage, usage});
            return {};
        case Tag::usage_minimum:
            usage_minimum_ = usage;
            return {};
        case Tag::usage_maximum:
            // A range whose ends are in one page can be checked at once; the others wait for the page.
            if (usage.extended == usage_minimum_.extended && usage.value < usage_minimum_.value)
                return Error::einval;
            if (takes_usage())
                local_usages_.push_back({usage_minimum_, usage});
            return {};
        case Tag::delimiter:
            // 1 opens a set and 0 closes it. Opening inside an open set, or closing when none is
            // open, is an error.
            if (item.data > 1 || (item.data == 1) == in_delimited_set_)
                return Error::einval;
            in_delimited_set_ = item.data == 1;
            usage_in_set_ = false;
            return {};
        default:
            return {};
        }
    }

    // Asking has a side effect: inside a set the first call uses up the set's one place. Call it
    // once for each complete usage or range. Outside a set the flag is left alone.
    bool takes_usage() { return !in_delimited_set_ || !std::exchange(usage_in_set_, true); }

    Result<std::vector<HidRange>> resolve_usages() const
    {
        std::vector<HidRange> usages;
        for (const auto& [minimum, maximum] : local_usages_) {
            // The two ends may differ in form. In page 9, an extended minimum 0x000a0001 with a
            // bare maximum 3 gives 0x00090003 as the upper end, which is below the lower one and
            // is refused.
            const HidRange range{minimum.in_page(global_.usage_page), maximum.in_page(global_.usage_page)};
            if (range.maximum < range.minimum)
                return Error::einval;
            usages.push_back(range);
        }
        return usages;
    }

    hid_report& current_report(HidReportType type)
    {
        // Reports are kept apart by type, so an input and an output report with the same id grow
        // independently. The reference returned holds until another report of that type is added.
        auto& reports = result_.reports[std::to_underlying(type)];
        const auto found = std::ranges::find(reports, global_.report_id, &hid_report::id);
        return found != reports.end() ? *found : reports.emplace_back(global_.report_id, 0);
    }

    Result<> add_field(HidReportType type, u32 flags)
    {
        hid_report& report = current_report(type);
        // Worked out in 64 bits, because a size of 256 times a large 32-bit count would wrap and
        // slip under the limit.
        const u64 end = report.size + u64{global_.report_size} * global_.report_count;
        if (end > 8 * HID_MAX_REPORT_SIZE)
            return Error::einval;

        // The field starts where the report ended, and the report then grows over it. Two fields
        // of 3 and 5 bits land at offsets 0 and 3 and leave a size of 8. Constant fields are
        // recorded as well, so padding moves what follows.
        result_.fields.push_back({
            .type = type,
            .report_id = report.id,
            .offset = std::exchange(report.size, end),
            .size = global_.report_size,
            .count = global_.report_count,
            .constant = (flags & bit(0)) != 0,
            .variable = (flags & bit(1)) != 0,
            .relative = (flags & bit(2)) != 0,
            .usages = usages_,
            .logical = global_.logical.range(),
            .physical = global_.physical.range(),
            .unit = global_.unit,
            .unit_exponent = global_.unit_exponent,
            .collection = collection_,
        });
        return {};
    }

    ReportDescriptor result_;
    GlobalState global_;
    std::vector<GlobalState> pushed_;
    std::vector<LocalRange> local_usages_;
    LocalUsage usage_minimum_;
    bool in_delimited_set_ = false;
    bool usage_in_set_ = false;
    /// Those of the main item being run, in their pages.
    std::vector<HidRange> usages_;
    std::optional<size_t> collection_;
};

} // namespace

Result<ReportDescriptor> parse_report_descriptor(Bytes descriptor)
{
    return Parser{}.parse(descriptor);
}

HidUsage HidField::usage(u32 index) const
{
    // Walks the ranges, taking off the length of each one passed. With ranges 1 to 3 and 7 to 7,
    // index 2 gives 3, index 3 gives 7, and so does any higher index.
    i64 left = index;
    for (const auto [first, last] : usages) {
        if (left <= last - first)
            return static_cast<HidUsage>(first + left);
        left -= last - first + 1;
    }
    return usages.empty() ? 0 : static_cast<HidUsage>(usages.back().maximum);
}

i32 HidField::resolution() const
{
    // The unit's nibbles are the system and the exponent of length; these two say length and nothing else.
    constexpr u32 centimetre = 0x11;
    constexpr u32 inch = 0x13;
    if (unit != centimetre && unit != inch)
        return 0;
    // Without a physical extent of its own, a value counts in whole units.
    const HidRange extent = physical.minimum == 0 && physical.maximum == 0 ? logical : physical;
    // A physical range of 0 to 1000 in inches with exponent -2 is 10 inches, or 254 mm. A logical
    // range of 0 to 4095 over that is 16.1 counts, returned as 16.
    const double millimetres = static_cast<double>(extent.maximum - extent.minimum) *
                               std::pow(10.0, unit_exponent) * (unit == inch ? 25.4 : 10.0);
    // An empty extent would otherwise divide by zero.
    if (millimetres <= 0)
        return 0;
    const double counts = std::round(static_cast<double>(logical.maximum - logical.minimum) / millimetres);
    // Converting a double that does not fit an i32 is undefined, so such a resolution counts as
    // unknown.
    return counts < std::numeric_limits<i32>::max() ? static_cast<i32>(counts) : 0;
}

const hid_report* ReportDescriptor::find_report(HidReportType type, u8 id) const
{
    const auto& of_type = reports[std::to_underlying(type)];
    const auto found = std::ranges::find(of_type, id, &hid_report::id);
    // The pointer goes into the descriptor's own vector and is valid as long as that is unchanged.
    return found != of_type.end() ? &*found : nullptr;
}

std::optional<size_t> ReportDescriptor::enclosing(const HidField& field, HidUsage usage) const
{
    // Starts at the field's own collection and moves outwards. The parser gives each collection a
    // parent with a lower index, so the walk ends.
    std::optional<size_t> at = field.collection;
    while (at && collections[*at].usage != usage)
        at = collections[*at].parent;
    return at;
}

i64 HidControl::read(Bytes data) const
{
    u64 value = 0;
    // Bits are gathered lowest first and may cross bytes: offset 12 with size 4 is the upper half
    // of byte 1. If those bits are all set, the result is -1 when the logical minimum is negative
    // and 15 otherwise.
    for (u32 index = 0, at = offset; index < size; ++index, ++at)
        value |= static_cast<u64>(data[at / 8] >> at % 8 & 1) << index;
    return logical.minimum < 0 ? sign_extend(value, size) : static_cast<i64>(value);
}

void HidControl::write(MutableBytes data, u32 value) const
{
    // Changes this control's bits and keeps its neighbours in shared bytes. Bits of the value
    // above the control's size are dropped.
    for (u32 index = 0, at = offset; index < size; ++index, ++at)
        data[at / 8] = (data[at / 8] & ~bit(at % 8)) | (value >> index & 1) << at % 8;
}

} // namespace vestrel::kernel::host
