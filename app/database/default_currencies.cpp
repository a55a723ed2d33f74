/*
 * Keeps the built-in currencies as a compile-time table and turns it into CurrencyModel records on
 * request. Each call walks the table from top to bottom and builds a new list, so callers share no
 * state and the list keeps the table's order. What varies by currency sits in the table; what is
 * the same for them all is filled in by the conversion loop.
 */
#include "app/database/default_currencies.h"

namespace vk {

namespace {
// Rows are filled by position and five neighbouring fields have the same pointer type, so swapping
// two of them here, or two texts in a row, still compiles and puts the wrong text in the record.
struct Seed {
    // The ledger joins parties.currency_id to this number, so changing the id of a currency in use
    // would leave its parties without a currency or give them another.
    qint64 id;
    const char16_t *countryName;
    const char16_t *countryCode;
    const char16_t *currencyCode;
    const char16_t *currencyName;
    // Not unique: the yuan and the yen both have ¥, and three currencies have kr. Tell currencies
    // apart by id or code.
    const char16_t *symbol;
    // Taka for one unit: 50 US dollars at 120.0 come to 6000 taka, and the taka's own rate is 1.0.
    double rate;
    const char16_t *phoneCode;
};

// The order here is the order of the result, and ids do not ascend in it (the euro's 4 follows
// 209). A new row needs an id that no other row has.
constexpr Seed kSeeds[] = {
    {1, u"Afghanistan", u"AF", u"AFN", u"Afghan Afghani", u"؋", 1.0, u"+93"},
    {16, u"Bangladesh", u"BD", u"BDT", u"Bangladeshi Taka", u"৳", 1.0, u"+880"},
    {90, u"India", u"IN", u"INR", u"Indian Rupee", u"₹", 1.43, u"+91"},
    {148, u"Nepal", u"NP", u"NPR", u"Nepalese Rupee", u"₨", 0.89, u"+977"},
    {157, u"Pakistan", u"PK", u"PKR", u"Pakistani Rupee", u"₨", 0.43, u"+92"},
    {175, u"Saudi Arabia", u"SA", u"SAR", u"Saudi Riyal", u"﷼", 32.0, u"+966"},
    {207, u"United Arab Emirates", u"AE", u"AED", u"UAE Dirham", u"د.إ", 32.6, u"+971"},
    {208, u"United Kingdom", u"GB", u"GBP", u"British Pound", u"£", 152.0, u"+44"},
    {209, u"United States", u"US", u"USD", u"US Dollar", u"$", 120.0, u"+1"},
    {4, u"European Union", u"EU", u"EUR", u"Euro", u"€", 130.0, u""},
    {164, u"Qatar", u"QA", u"QAR", u"Qatari Rial", u"﷼", 32.9, u"+974"},
    {113, u"Kuwait", u"KW", u"KWD", u"Kuwaiti Dinar", u"د.ك", 390.0, u"+965"},
    {152, u"Oman", u"OM", u"OMR", u"Omani Rial", u"﷼", 311.0, u"+968"},
    {127, u"Malaysia", u"MY", u"MYR", u"Malaysian Ringgit", u"RM", 27.0, u"+60"},
    {184, u"Singapore", u"SG", u"SGD", u"Singapore Dollar", u"S$", 90.0, u"+65"},
    {210, u"China", u"CN", u"CNY", u"Chinese Yuan", u"¥", 16.5, u"+86"},
    {211, u"Japan", u"JP", u"JPY", u"Japanese Yen", u"¥", 0.8, u"+81"},
    {212, u"South Korea", u"KR", u"KRW", u"South Korean Won", u"₩", 0.09, u"+82"},
    {213, u"Thailand", u"TH", u"THB", u"Thai Baht", u"฿", 3.5, u"+66"},
    {214, u"Vietnam", u"VN", u"VND", u"Vietnamese Dong", u"₫", 0.005, u"+84"},
    {215, u"Indonesia", u"ID", u"IDR", u"Indonesian Rupiah", u"Rp", 0.0075, u"+62"},
    {216, u"Philippines", u"PH", u"PHP", u"Philippine Peso", u"₱", 2.0, u"+63"},
    {217, u"Australia", u"AU", u"AUD", u"Australian Dollar", u"A$", 78.0, u"+61"},
    {218, u"New Zealand", u"NZ", u"NZD", u"New Zealand Dollar", u"NZ$", 70.0, u"+64"},
    {219, u"Canada", u"CA", u"CAD", u"Canadian Dollar", u"C$", 85.0, u"+1"},
    {220, u"Switzerland", u"CH", u"CHF", u"Swiss Franc", u"CHF", 135.0, u"+41"},
    {221, u"Sweden", u"SE", u"SEK", u"Swedish Krona", u"kr", 11.5, u"+46"},
    {222, u"Norway", u"NO", u"NOK", u"Norwegian Krone", u"kr", 11.0, u"+47"},
    {223, u"Denmark", u"DK", u"DKK", u"Danish Krone", u"kr", 17.5, u"+45"},
    {224, u"Turkey", u"TR", u"TRY", u"Turkish Lira", u"₺", 3.5, u"+90"},
    {225, u"Egypt", u"EG", u"EGP", u"Egyptian Pound", u"E£", 2.4, u"+20"},
    {226, u"Nigeria", u"NG", u"NGN", u"Nigerian Naira", u"₦", 0.08, u"+234"},
    {227, u"Kenya", u"KE", u"KES", u"Kenyan Shilling", u"KSh", 0.93, u"+254"},
    {228, u"South Africa", u"ZA", u"ZAR", u"South African Rand", u"R", 6.5, u"+27"},
    {229, u"Brazil", u"BR", u"BRL", u"Brazilian Real", u"R$", 21.0, u"+55"},
    {230, u"Mexico", u"MX", u"MXN", u"Mexican Peso", u"MX$", 5.8, u"+52"},
    {231, u"Hong Kong", u"HK", u"HKD", u"Hong Kong Dollar", u"HK$", 15.4, u"+852"},
    {232, u"Taiwan", u"TW", u"TWD", u"Taiwan Dollar", u"NT$", 3.7, u"+886"},
    {233, u"Sri Lanka", u"LK", u"LKR", u"Sri Lankan Rupee", u"Rs", 0.4, u"+94"},
    {234, u"Myanmar", u"MM", u"MMK", u"Myanmar Kyat", u"K", 0.057, u"+95"},
    {235, u"Cambodia", u"KH", u"KHR", u"Cambodian Riel", u"៛", 0.03, u"+855"},
    {236, u"Bahrain", u"BH", u"BHD", u"Bahraini Dinar", u"BD", 318.0, u"+973"},
    {237, u"Jordan", u"JO", u"JOD", u"Jordanian Dinar", u"JD", 169.0, u"+962"},
    {238, u"Iraq", u"IQ", u"IQD", u"Iraqi Dinar", u"IQD", 0.09, u"+964"},
    {239, u"Iran", u"IR", u"IRR", u"Iranian Rial", u"﷼", 0.003, u"+98"},
    {240, u"Russia", u"RU", u"RUB", u"Russian Ruble", u"₽", 1.3, u"+7"},
    {241, u"Poland", u"PL", u"PLN", u"Polish Zloty", u"zł", 30.0, u"+48"},
    {242, u"Czechia", u"CZ", u"CZK", u"Czech Koruna", u"Kč", 5.2, u"+420"},
    {243, u"Hungary", u"HU", u"HUF", u"Hungarian Forint", u"Ft", 0.31, u"+36"},
    {244, u"Romania", u"RO", u"RON", u"Romanian Leu", u"lei", 26.0, u"+40"},
    {245, u"Israel", u"IL", u"ILS", u"Israeli Shekel", u"₪", 33.0, u"+972"},
    {246, u"Yemen", u"YE", u"YER", u"Yemeni Rial", u"﷼", 0.5, u"+967"},
    {247, u"Maldives", u"MV", u"MVR", u"Maldivian Rufiyaa", u"Rf", 7.8, u"+960"},
    {248, u"Bhutan", u"BT", u"BTN", u"Bhutanese Ngultrum", u"Nu", 1.43, u"+975"},
    {249, u"Brunei", u"BN", u"BND", u"Brunei Dollar", u"B$", 90.0, u"+673"},
};
} // namespace

QList<CurrencyModel> defaultCurrencies()
{
    QList<CurrencyModel> out;
    // One allocation holds the whole list; the cast is needed because std::size is unsigned and
    // Qt's sizes are signed.
    out.reserve(static_cast<qsizetype>(std::size(kSeeds)));
    for (const Seed &s : kSeeds) {
        // Both symbol fields take this string, and QString copies share their data, so the text is
        // converted once. Without a length, fromUtf16 reads up to the terminating zero that each
        // literal has.
        const QString symbol = QString::fromUtf16(s.symbol);
        // Named initialisers must follow the order in which CurrencyModel declares its members, or
        // C++20 rejects them.
        out.append(CurrencyModel{
            .id = s.id,
            .countryName = QString::fromUtf16(s.countryName),
            .countryCode = QString::fromUtf16(s.countryCode),
            .currencyCode = QString::fromUtf16(s.currencyCode),
            .currencyName = QString::fromUtf16(s.currencyName),
            .currencySymbol = symbol,
            .symbolNative = symbol,
            .decimalDigits = 2,
            .exchangeRate = s.rate,
            .status = QStringLiteral("active"),
            .phoneCode = QString::fromUtf16(s.phoneCode),
        });
    }
    return out;
}

} // namespace vk
