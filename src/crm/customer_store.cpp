#include "crm/customer_store.h"

namespace zorvik {
namespace {

LocalCustomerStore& localStore() {
    static LocalCustomerStore* s = new LocalCustomerStore;  // lives until the process ends
    return *s;
}

std::unique_ptr<CustomerStore>& installed() {
    static auto* s = new std::unique_ptr<CustomerStore>;
    return *s;
}

}  // namespace

int LocalCustomerStore::commitCategories(const CategoryChange&, UserData&& result) {
    return commitUserData(std::move(result));
}

bool LocalCustomerStore::loadMarketingRecord(std::uint32_t recordNo, MarketingRecord& out) {
    return zorvik::loadMarketingRecord(recordNo, out);
}

int LocalCustomerStore::saveMarketingRecord(std::uint32_t recordNo, const std::string& noteGbk,
                                            int status) {
    return zorvik::saveMarketingRecord(recordNo, noteGbk, status);
}

std::vector<MarketingRecord> LocalCustomerStore::loadMarketingHistory(std::uint32_t recordNo) {
    return zorvik::loadMarketingHistory(recordNo);
}

CustomerStore& customerStore() {
    if (installed()) return *installed();
    return localStore();
}

std::unique_ptr<CustomerStore> installCustomerStore(std::unique_ptr<CustomerStore> store) {
    std::unique_ptr<CustomerStore> previous = std::move(installed());
    installed() = std::move(store);
    return previous;
}

}  // namespace zorvik
