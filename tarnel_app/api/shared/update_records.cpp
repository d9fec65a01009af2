#include "tarnel_app/api/shared/update_records.hpp"

namespace tarnel::serde {

bool Adapter<api::FeaturedModpackInstalled>::decode(Decoder& d, api::FeaturedModpackInstalled& out) {
    bool has_campaign = false, has_item = false;
    return d.read_map("struct FeaturedModpackInstalled", [&](MapAccess& map) {
        for (;;) {
            bool has = false;
            std::string key;
            if (!map.next_key(has, key)) return false;
            if (!has) break;
            if (key == "campaign_id") {
                if (!map.value([&](Decoder& v) { return serde::decode(v, out.campaign_id); })) return false;
                has_campaign = true;
            } else if (key == "item_id") {
                if (!map.value([&](Decoder& v) { return serde::decode(v, out.item_id); })) return false;
                has_item = true;
            } else if (!map.value([](Decoder& v) { return v.skip(); })) {
                return false;
            }
        }
        if (!has_campaign) return d.fail("missing field `campaign_id`");
        if (!has_item) return d.fail("missing field `item_id`");
        return true;
    });
}

void Adapter<api::FeaturedModpackInstalled>::encode(Encoder& e, const api::FeaturedModpackInstalled& v) {
    e.begin_object();
    e.key("campaign_id");
    e.write_string(v.campaign_id);
    e.key("item_id");
    e.write_string(v.item_id);
    e.end_object();
}

void Adapter<api::FeaturedModpackInstalled>::debug(std::string& out, const api::FeaturedModpackInstalled& v) {
    out += "FeaturedModpackInstalled { campaign_id: ";
    serde::debug(out, v.campaign_id);
    out += ", item_id: ";
    serde::debug(out, v.item_id);
    out += " }";
}

}  // namespace tarnel::serde
