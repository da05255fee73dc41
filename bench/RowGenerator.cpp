/*
 * Builds table rows from fixed word lists and a seeded random engine, so two generators with the
 * same seed hand out the same rows in the same order within one build. Each call to next() moves
 * both the row counter and the engine on, so a row depends on the calls before it, and adding or
 * moving a draw changes every later value.
 */
#include "bench/RowGenerator.h"

#include <cstdio>

namespace bench {

namespace {

const char* const places[] = {"台北", "新北", "基隆", "桃園", "新竹", "苗栗", "台中",
                              "彰化", "南投", "雲林", "嘉義", "台南", "高雄", "屏東",
                              "宜蘭", "花蓮", "台東", "澎湖", "金門", "馬祖"};
const char* const firms[] = {"大榮", "新竹", "嘉里", "順豐", "統一", "黑貓", "全速",
                             "宏亞", "中華", "長榮", "萬海", "立榮", "永聯", "台灣"};
const char* const kinds[] = {"貨運", "快遞", "物流", "運輸", "通運", "航運", "宅配"};
const char* const remarks[] = {
    "每公斤加收運費，偏遠地區另計；離島地區請先確認船期",
    "冷藏品需事先預約，週日及國定假日不收件",
    "超過三十公斤以重貨計價 (heavy cargo), 需兩人搬運",
    "月結客戶適用，報價有效期限至年底為止，逾期重新議價",
    "夜間配送加價，當日件下午三點前交寄",
    "Pallet 1.2m x 1.0m, 堆高機卸貨另收費用",
    "易碎品請加強包裝，破損不在理賠範圍內",
};
const char* const codePrefixes[] = {"TP", "KH", "TC", "TN", "HL", "TY", "HC", "IL"};

template <typename T, std::size_t N> std::size_t countOf(const T (&)[N])
{
    return N;
}

} // namespace

std::string RowGenerator::serial(long long number)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04lld", number);
    return buf;
}

TextRow RowGenerator::next()
{
    auto pick = [this](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
    };
    TextRow row;
    row[0] = serial(++m_number);
    char code[16];
    std::snprintf(code, sizeof code, "%s%03zu", codePrefixes[pick(countOf(codePrefixes))],
                  pick(1000));
    row[1] = code;
    std::string name = places[pick(countOf(places))];
    name += firms[pick(countOf(firms))];
    name += kinds[pick(countOf(kinds))];
    if (pick(4) == 0)
        name += "第" + std::to_string(1 + pick(9)) + "分公司";
    row[2] = name;
    // Whole hundredths from -100000 to 100000, so prices run from -1000.00 to 1000.00 without
    // rounding.
    const long long cents = static_cast<long long>(pick(200001)) - 100000;
    char price[32];
    // The sign is written apart because integer division drops it: -50 gives 0 units and 50
    // hundredths, printed as -0.50.
    std::snprintf(price, sizeof price, "%s%lld.%02lld", cents < 0 ? "-" : "",
                  (cents < 0 ? -cents : cents) / 100, (cents < 0 ? -cents : cents) % 100);
    row[3] = price;
    // One row in ten on average keeps its remark unset, which is stored as NULL.
    if (pick(10) != 0)
        row[4] = remarks[pick(countOf(remarks))];
    return row;
}

} // namespace bench
