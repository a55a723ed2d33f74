/*
 * Lays out a statement as boxes, lines, pictures and texts placed in points, then paints those
 * pages on a painter or into PDF bytes. Builder makes the whole document, measuring text through
 * Shaper; a kept shape is later drawn as it is, and a text without one is laid out again while
 * painting. Painting can also record which text objects hold which text, and withActualText needs
 * that record once the PDF is complete. Layout and painting take their fonts from the same
 * process-wide families, so these should not change between the two.
 */
#include "app/screens/statements/document/statement_document.h"

#include "app/theme/app_fonts.h"
#include "app/utils/display_amount.h"
#include "app/utils/number_format.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextLayout>

#include <QFile>

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initStatementAssets()
{
    Q_INIT_RESOURCE(assets);
}

namespace vk {

QByteArray bundledAppLogoBytes()
{
    static QByteArray bytes;
    // A failed read leaves the bytes empty, so the next call tries again.
    if (bytes.isEmpty()) {
        // Resources linked in from a static library are not found by QFile until they are
        // registered.
        initStatementAssets();
        QFile file(QStringLiteral(":/assets/App_Logo.png"));
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    return bytes;
}

// ---------------------------------------------------------------- labels, amounts

StatementLabels StatementLabels::lookUp(const std::function<QString(const char *key)> &text)
{
    // Asks for each label once, by its key; `text` must hold a function, since calling an empty
    // one throws.
    StatementLabels l;
    l.mobile = text("mobile");
    l.email = text("email");
    l.statementReport = text("statement_report");
    l.reportDate = text("report_date");
    l.transactionType = text("transaction_type");
    l.categoryLabel = text("category_label");
    l.dateLabel = text("date_label");
    l.partyName = text("party_name");
    l.address = text("address");
    l.received = text("received");
    l.give = text("give");
    l.payment = text("payment");
    l.note = text("note");
    l.ledger = text("ledger");
    l.total = text("total");
    l.receivable = text("receivable");
    l.payable = text("payable");
    l.settled = text("settled");
    return l;
}

namespace {

QString centsText(qint64 cents)
{
    // The sign is dropped: -12345 cents are formatted as 123.45. The column or a Cr/Dr mark tells
    // the direction instead.
    return formatFixed2(double(cents < 0 ? -cents : cents) / 100);
}

bool holdsBlock(const QString &text, char16_t first, char16_t last)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [&](QChar c) { return c.unicode() >= first && c.unicode() <= last; });
}

} // namespace

bool rightToLeftFigures(const QString &symbol, const QString &messageLang)
{
    // An Arabic currency symbol is enough, so figures can run right to left while the statement's
    // language does not.
    return messageLang == QLatin1String("ar") || holdsBlock(symbol, 0x0600, 0x06FF);
}

QString statementAmount(const QString &symbol, double amount, bool rtlFigures)
{
    // Rounding through cents, as the row amounts do, keeps the totals and the rows in step.
    const QString number = centsText(toCents(amount));
    if (rtlFigures)
        return number + QLatin1Char(' ') + symbol;
    return symbol + number;
}

// ---------------------------------------------------------------- fonts

FontRole fontRoleFor(const QString &text, const QString &messageLang)
{
    // A letter found in the text decides before the language does, so an Arabic name in a Bengali
    // statement gets the Arabic font. Text without such letters follows the language: "12" under
    // "hi" is set in the Devanagari font. Where scripts are mixed, Bengali goes before Devanagari
    // and Devanagari before Arabic.
    if (holdsBlock(text, 0x0980, 0x09FF))
        return FontRole::bengali;
    if (holdsBlock(text, 0x0900, 0x097F))
        return FontRole::devanagari;
    if (holdsBlock(text, 0x0600, 0x06FF))
        return FontRole::arabic;
    if (messageLang == QLatin1String("bn"))
        return FontRole::bengali;
    if (messageLang == QLatin1String("hi"))
        return FontRole::devanagari;
    if (messageLang == QLatin1String("ar"))
        return FontRole::arabic;
    return FontRole::helvetica;
}

namespace {

std::optional<QString> loadBundledFont(const QString &assetName)
{
    // Registered once per process; a file that fails is tried again next time.
    static QHash<QString, QString> families;
    if (auto it = families.constFind(assetName); it != families.cend())
        return *it;
    AppFonts::ensureLoaded();
    const QString path = AppFonts::assetFontPath(assetName);
    if (path.isEmpty())
        return std::nullopt;
    const int id = QFontDatabase::addApplicationFont(path);
    // A negative id means the file could not be registered; nothing is stored then, so that a
    // later call can succeed.
    const QStringList found = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (found.isEmpty())
        return std::nullopt;
    families.insert(assetName, found.first());
    return found.first();
}

FontFileLoader &fontLoader()
{
    // Created at the first call, which makes it usable whatever the order in which other statics
    // are set up.
    static FontFileLoader loader = loadBundledFont;
    return loader;
}

struct RoleFamilies {
    // The first index is int(FontRole), so the rows filled in resolveFamilies must follow the
    // order of that enum.
    QString family[4][2]; // [role][bold]
    QStringList fallbacks;
};

RoleFamilies resolveFamilies()
{
    const FontFileLoader &load = fontLoader();
    auto pick = [&](const char *asset, const QString &substitute) {
        return load(QLatin1String(asset)).value_or(substitute);
    };
    RoleFamilies r;
    auto &f = r.family;
    // The Latin family comes first because it is the last resort of the others: a missing Bengali
    // regular font falls back to it.
    const QString helvetica = pick("Helvetica", AppFonts::defaultFamily());
    f[0][0] = helvetica;
    f[0][1] = pick("Helvetica-Bold", helvetica);
    f[1][0] = pick("assets/fonts/HindSiliguri-Regular.ttf", helvetica);
    f[1][1] = pick("assets/fonts/HindSiliguri-Bold.ttf", f[1][0]);
    // Devanagari and Arabic fonts that are missing fall back to the Bengali family of the same
    // weight, which must therefore be set already.
    f[2][0] = pick("assets/fonts/Hind-Regular.ttf", f[1][0]);
    f[2][1] = pick("assets/fonts/Hind-Bold.ttf", f[1][1]);
    f[3][0] = pick("assets/fonts/Amiri-Regular.ttf", f[1][0]);
    f[3][1] = pick("assets/fonts/Amiri-Bold.ttf", f[1][1]);
    // Glyphs a chosen font lacks (Latin inside a Bengali name, ৳ in a Latin line).
    for (const QString &family : {f[0][0], f[1][0], f[2][0], f[3][0]})
        if (!r.fallbacks.contains(family))
            r.fallbacks.append(family);
    // The application's own fallbacks come after the document fonts; a family already listed keeps
    // its earlier place.
    for (const QString &family : AppFonts::fallbackChain())
        if (!r.fallbacks.contains(family))
            r.fallbacks.append(family);
    return r;
}

RoleFamilies &roleFamilies()
{
    static RoleFamilies families = resolveFamilies();
    return families;
}

} // namespace

void setDocumentFontLoader(FontFileLoader loader)
{
    // An empty loader brings back the bundled fonts. The loader must be replaced before the
    // families are resolved, because resolveFamilies reads it. A Shaper that has already cached a
    // font keeps the old one.
    fontLoader() = loader ? std::move(loader) : FontFileLoader(loadBundledFont);
    roleFamilies() = resolveFamilies();
}

QString fontFamilyFor(FontRole role, bool bold)
{
    return roleFamilies().family[int(role)][bold ? 1 : 0];
}

QFont documentFont(FontRole role, bool bold, qreal pointSize)
{
    // One page unit is one point, so the pixel size is the point size on every
    // device the painter scales to.
    QFont font;
    // The role's own family leads, and the shared fallbacks fill in glyphs it lacks without naming
    // it twice.
    QStringList families{fontFamilyFor(role, bold)};
    for (const QString &family : roleFamilies().fallbacks)
        if (!families.contains(family))
            families.append(family);
    font.setFamilies(families);
    // setPixelSize needs a positive whole number, so a size of 7.6 becomes 8 and one of 0.3
    // becomes 1.
    font.setPixelSize(std::max(1, qRound(pointSize)));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Hinting would fit glyphs to one device's pixels, and widths measured here would not hold at
    // another scale.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// ---------------------------------------------------------------- layout

namespace {

// The weights add up to 12. The first three make 6, the weight of the first totals column, so the
// totals stand under their columns: a width of 540 gives 27, 67.5, 175.5 and three times 90.
constexpr qreal kColumnWeights[] = {0.6, 1.5, 3.9, 2, 2, 2};
constexpr qreal kTotalsWeights[] = {6, 2, 2, 2};
constexpr qreal kFooterGap = 6;
constexpr qreal kFooterLine = 14;

struct Style {
    qreal size = 8;
    bool bold = false;
    QColor color = Qt::black;
};

// One line after breaking, with its measured size. The shape is shared with the Shaper's cache, so
// copies of a box are cheap.
struct LineBox {
    QString text;
    qreal height = 0;
    qreal width = 0;
    std::shared_ptr<const ShapedText> shaped;
};

// Latin words inside a script font's line are set in the Latin font: Amiri's Latin
// ligatures ("ffl") carry no text, so a copied or searched address would lose letters.
// In an Arabic line the digits and signs between two Arabic letters go with the
// Latin words among them ("12 Lake Road", "09:30:00 AM"), so one datum keeps one
// font (Amiri's digits beside Latin letters look foreign); the Indic fonts' digits
// match their Latin letters, and Qt would shape those signs as Indic text.
QList<QTextLayout::FormatRange> latinRuns(const QString &text, FontRole role, const QFont &latin)
{
    QList<QTextLayout::FormatRange> runs;
    if (role == FontRole::helvetica)
        return runs;
    QTextCharFormat format;
    format.setFont(latin);
    const bool wide = role == FontRole::arabic;
    qsizetype start = 0, end = 0;
    bool latinLetters = false, afterOther = false;
    // Ends the run in progress at `to`, or at the last Latin letter for the Indic fonts. After one
    // Bengali letter, " AB 12" gives a run over "AB"; after an Arabic letter the run covers " AB
    // 12" whole. Without a Latin letter there is no run.
    const auto close = [&](qsizetype to) {
        if (latinLetters && (wide ? to : end) > start)
            runs.append({int(start), int((wide ? to : end) - start), format});
        latinLetters = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar::Script script = text.at(i).script();
        // Marks go with the letter before them.
        const bool other = script == QChar::Script_Inherited ? afterOther
                                                              : script != QChar::Script_Latin && script != QChar::Script_Common;
        if (other) {
            close(i);
            start = i + 1;
        } else if (script == QChar::Script_Latin) {
            // Later Latin letters do not move the start, so "AB 12 CD" stays one run with the
            // digits inside it.
            if (!latinLetters && !wide)
                start = i;
            latinLetters = true;
            end = i + 1;
        }
        // Digits, signs and marks leave the memory alone, so a mark is judged by the last real
        // letter before it.
        if (script != QChar::Script_Common && script != QChar::Script_Inherited)
            afterOther = other;
    }
    close(text.size());
    return runs;
}

QTextOption textOption(Qt::Alignment align, Qt::LayoutDirection direction, bool wrap)
{
    // AlignAbsolute keeps Qt from swapping left and right in right-to-left text; callers pass the
    // side they mean. The vertical part is dropped because callers place lines vertically
    // themselves.
    QTextOption option(Qt::Alignment(align & Qt::AlignHorizontal_Mask) | Qt::AlignAbsolute);
    option.setTextDirection(direction);
    option.setUseDesignMetrics(true);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

bool isRightToLeftLetter(QChar c)
{
    const QChar::Direction d = c.direction();
    return d == QChar::DirR || d == QChar::DirAL;
}

// The letters behind each glyph of the runs of a one-line layout, found by asking
// the layout for the glyphs of each character in turn. The characters of a
// ligature all go to its glyph; a character drawn as several glyphs goes to the
// first.
QList<QStringList> glyphLetters(const QTextLayout &layout, const QString &text, const QList<QGlyphRun> &runs)
{
    QList<QStringList> letters(runs.size());
    // Finds run and glyph index from glyph number, position and font. Positions are rounded to
    // 1/64 so that two queries of the same layout compare equal.
    std::map<std::tuple<quint32, qint64, qint64, qsizetype>, std::pair<qsizetype, qsizetype>> where;
    auto key = [](quint32 glyph, QPointF p, qsizetype font) {
        return std::make_tuple(glyph, qRound64(p.x() * 64), qRound64(p.y() * 64), font);
    };
    QList<QRawFont> fonts;
    auto fontIndex = [&](const QRawFont &f) {
        qsizetype i = fonts.indexOf(f);
        if (i < 0) {
            fonts.append(f);
            i = fonts.size() - 1;
        }
        return i;
    };
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const QList<quint32> glyphs = runs[r].glyphIndexes();
        const QList<QPointF> positions = runs[r].positions();
        letters[r].resize(glyphs.size());
        const qsizetype f = fontIndex(runs[r].rawFont());
        for (qsizetype g = 0; g < glyphs.size(); ++g)
            where.emplace(key(glyphs[g], positions[g], f), std::make_pair(r, g));
    }
    QString pending;
    std::pair<qsizetype, qsizetype> last{-1, -1};
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is asked for as one character, since half of it has no glyph.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // A character without a glyph of its own waits here and joins the letters of the next
        // character that has one, so its text is not lost.
        pending += text.mid(i, n);
        std::pair<qsizetype, qsizetype> found{-1, -1};
        for (const QGlyphRun &run : layout.glyphRuns(int(i), int(n))) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            const qsizetype f = fontIndex(run.rawFont());
            for (qsizetype g = 0; g < glyphs.size() && found.first < 0; ++g)
                if (auto it = where.find(key(glyphs[g], positions[g], f)); it != where.end())
                    found = it->second;
        }
        if (found.first >= 0) {
            letters[found.first][found.second] += pending;
            pending.clear();
            last = found;
        }
        i += n;
    }
    // Characters left waiting at the end of the line go to the last glyph that was found.
    if (!pending.isEmpty() && last.first >= 0)
        letters[last.first][last.second] += pending;
    return letters;
}

// Shapes each distinct line once per document: most cells repeat ("0.00", the
// type words, dates), and shaping, not drawing, is what a long statement costs.
class Shaper {
public:
    explicit Shaper(Qt::LayoutDirection direction) : m_direction(direction) {}

    const QFont &font(FontRole role, bool bold, qreal size)
    {
        // Role and weight fill the values 0 to 7 for four roles, and the size counts in eights:
        // role 3 in bold at 8 points gives 7 + 64 = 71, which no other combination shares.
        const int key = int(role) * 2 + (bold ? 1 : 0) + 8 * qRound(size);
        auto it = m_fonts.find(key);
        if (it == m_fonts.end())
            it = m_fonts.insert(key, documentFont(role, bold, size));
        // The reference points into the hash and may go stale at the next insertion, so callers
        // copy the font at once.
        return *it;
    }

    std::shared_ptr<const ShapedText> shape(const QString &text, FontRole role, bool bold, qreal size)
    {
        // The font's key becomes the first character of the text's key, so equal texts in
        // different fonts have separate entries.
        const QString key = QChar(ushort(int(role) * 2 + (bold ? 1 : 0) + 8 * qRound(size))) + text;
        if (auto it = m_cache.constFind(key); it != m_cache.cend())
            return *it;
        auto shaped = std::make_shared<ShapedText>();
        QTextLayout layout(text, font(role, bold, size));
        layout.setFormats(latinRuns(text, role, font(FontRole::helvetica, bold, size)));
        layout.setTextOption(textOption(Qt::AlignLeft, m_direction, false));
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            // Far wider than a page, so the line's natural width is measured without a break.
            line.setLineWidth(1e6);
            line.setPosition(QPointF(0, 0));
            shaped->width = line.naturalTextWidth();
            shaped->height = line.height();
        }
        layout.endLayout();
        if (line.isValid()) {
            shaped->runs = layout.glyphRuns();
            // Letters by glyph are worked out just for texts with a right-to-left letter; other
            // texts keep the list empty, and paintStatementPage records them as one span.
            if (std::any_of(text.cbegin(), text.cend(), isRightToLeftLetter))
                shaped->glyphTexts = glyphLetters(layout, text, shaped->runs);
            // Only Latin letters without marks: in other scripts a mark or a vowel sign
            // standing on its own glyph is read as a word of its own.
            shaped->plainGlyphs = shaped->runs.size() == 1 && !shaped->runs[0].isRightToLeft()
                && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x0300; })
                && shaped->runs[0].rawFont().glyphIndexesForString(text) == shaped->runs[0].glyphIndexes();
            // Left-aligned at zero whatever the direction.
            const qreal left = line.naturalTextRect().left();
            // This shift must come after glyphLetters, which compares these positions with the
            // layout's own. From here on the glyphs start at zero and the painter adds the
            // alignment.
            if (left != 0)
                for (QGlyphRun &run : shaped->runs) {
                    QList<QPointF> positions = run.positions();
                    for (QPointF &p : positions)
                        p.rx() -= left;
                    run.setPositions(positions);
                }
        } else {
            // Without a valid line the shape has no runs and no width, but it still takes up the
            // height of its font.
            shaped->height = QFontMetricsF(font(role, bold, size)).height();
        }
        m_cache.insert(key, shaped);
        return shaped;
    }

private:
    Qt::LayoutDirection m_direction;
    QHash<int, QFont> m_fonts;
    // Entries stay until the Shaper is destroyed; a DocText that shares one keeps it alive beyond
    // that.
    QHash<QString, std::shared_ptr<const ShapedText>> m_cache;
};

class Builder {
public:
    Builder(const StatementDocumentInput &in, const StatementLayoutOptions &options)
        : in(in), continuous(options.continuous), keepShapes(options.keepShapes),
          direction(in.messageLang == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight), shaper(direction)
    {
        doc.direction = direction;
        // A given width counts for the continuous form alone; paged output keeps the document's
        // page size.
        if (continuous && options.width > 0)
            doc.pageSize.setWidth(options.width);
        x0 = doc.margin;
        width = doc.pageSize.width() - 2 * doc.margin;
        // With no lower limit in the continuous form, the page-break tests below do not fire. On
        // paper the footer's line and gap are set aside: a page of 842 with a margin of 30 leaves
        // the body down to 792.
        bodyBottom = continuous ? std::numeric_limits<qreal>::max()
                                : doc.pageSize.height() - doc.margin - kFooterGap - kFooterLine;
        rtlFigures = rightToLeftFigures(in.currencySymbol, in.messageLang);
        // These are the sides seen in the end: mirror moves rectangles to the other side but
        // leaves their alignment as set here.
        lead = doc.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        numberAlign = rtlFigures ? Qt::AlignRight : Qt::AlignHCenter;
        qreal widths[6];
        for (int c = 0; c < 6; ++c)
            widths[c] = width * kColumnWeights[c] / 12;
        // The highest serial stays on one line: the first column takes what it needs
        // from the note column.
        const qreal serialW = shaper.shape(QString::number(std::max<qsizetype>(in.rows.size(), 1)),
                                           fontRoleFor(QStringLiteral("0"), in.messageLang), false, 8)->width
            + 10 + 1;
        // With a width of 540 the first column has 27. A serial 20 wide needs 31 with its padding,
        // so the note column gives up 4 and goes from 175.5 to 171.5; it gives up half its width
        // at most.
        if (serialW > widths[0]) {
            widths[2] -= std::min(serialW - widths[0], widths[2] / 2);
            // Taken as the remainder, so the first three columns still cover half the width and
            // the totals row stays in line.
            widths[0] = width * (kColumnWeights[0] + kColumnWeights[1] + kColumnWeights[2]) / 12 - widths[1] - widths[2];
        }
        qreal x = x0;
        for (qreal w : widths) {
            columns.append({x, w});
            x += w;
        }
        x = x0;
        for (qreal w : kTotalsWeights) {
            totalsColumns.append({x, width * w / 12});
            x += width * w / 12;
        }
    }

    // Lays out from top to bottom with `y` as the cursor and works left to right even for Arabic.
    // Any step may start a new page. Footers wait until the page height is final, and mirroring
    // until everything has been placed.
    StatementDocument build()
    {
        footerLogo = logoImage(in.footerLogo, kFooterLine);
        newPage();
        header();
        // From here on newPage repeats the heading row; set earlier, it would put one above the
        // statement's header.
        inTable = true;
        heading();
        QList<Cell> totals = totalsCells();
        for (int i = 0; i < in.rows.size(); ++i) {
            QList<Cell> cells = rowCells(i + 1, in.rows[i]);
            // The last page never holds only the repeated heading and the totals: the
            // last row goes over with them when they would not fit under it.
            if (!continuous && i + 1 == in.rows.size()) {
                // The paddings 5 and 4 are those placeRow gets below for the row and the totals;
                // they must stay the same for the prediction to hold.
                const qreal both = rowHeight(cells, 5) + rowHeight(totals, 4);
                // With the body ending at 790, y at 750, a row of 30 and totals of 20, the row
                // alone would end at 780 but both at 800. The page turns first and both stand
                // together.
                if (y + rowHeight(cells, 5) <= bodyBottom && y + both > bodyBottom && placedOnPage > 0
                    && both <= freshPageRoom())
                    newPage();
            }
            placeRow(cells, columns, 5, DocPart::cell, i + 1, QColor());
        }
        placeRow(totals, totalsColumns, 4, DocPart::totals, -1, QColor(245, 245, 245));
        inTable = false;
        // The continuous page ends where its content does. This must come before the footers,
        // which measure up from the page's bottom.
        if (continuous)
            doc.pageSize.setHeight(y + kFooterGap + kFooterLine + doc.margin);
        for (DocPage &page : doc.pages)
            footer(page);
        // Runs once, at the end: a second pass would bring everything back.
        if (doc.direction == Qt::RightToLeft)
            mirror();
        return doc;
    }

private:
    struct Column {
        qreal x, w;
    };
    struct Cell {
        QList<LineBox> lines; // one per line, with its shape
        Style style;
        Qt::Alignment align;
        // The first line not yet placed; it moves on as a split row is continued on further pages.
        int next = 0;
    };

    // Phone numbers and times keep their own order in a right-to-left line.
    QString datum(const QString &text) const
    {
        return direction == Qt::RightToLeft ? keepLeftToRight(text) : text;
    }

    // A name, address, category or note in a right-to-left line: isolated in the
    // direction of its own first strong letter, so "12 Lake Road" stays in its order
    // and an Arabic address stays right to left.
    QString field(const QString &text) const
    {
        // An empty field gets no isolates, so it stays free of invisible characters.
        if (direction != Qt::RightToLeft || text.isEmpty())
            return text;
        return QChar(0x2068) + text + QChar(0x2069);
    }

    LineBox shapedLine(const QString &text, const Style &s)
    {
        // The role comes from the line itself, by the same rule as in addLine, so measuring and
        // drawing agree on the font.
        auto shaped = shaper.shape(text, fontRoleFor(text, in.messageLang), s.bold, s.size);
        return {text, shaped->height, shaped->width, shaped};
    }

    QList<LineBox> breakLines(const QString &text, const Style &s, qreal w)
    {
        QList<LineBox> out;
        // An empty text still gives one empty line, so a cell without content keeps the height of
        // a line.
        for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
            LineBox whole = shapedLine(paragraph, s);
            // A paragraph that fits needs no second layout and comes from the cache when it
            // repeats.
            if (whole.width <= w) {
                out.append(whole);
                continue;
            }
            const FontRole role = fontRoleFor(paragraph, in.messageLang);
            QTextLayout layout(paragraph, shaper.font(role, s.bold, s.size));
            layout.setFormats(latinRuns(paragraph, role, shaper.font(FontRole::helvetica, s.bold, s.size)));
            layout.setTextOption(textOption(Qt::AlignLeft, doc.direction, true));
            layout.beginLayout();
            QStringList parts;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width must be set before the line's length is read, because it decides where
                // the line breaks.
                line.setLineWidth(w);
                QString part = paragraph.mid(line.textStart(), line.textLength());
                // Blanks left at a break would count in the width and push centred or
                // right-aligned lines aside.
                while (!part.isEmpty() && part.back().isSpace())
                    part.chop(1);
                parts.append(part);
            }
            layout.endLayout();
            // The parts are shaped again one by one, so a wrapped line has the same kind of shape
            // as a short one.
            for (const QString &part : parts)
                out.append(shapedLine(part, s));
        }
        return out;
    }

    qreal naturalWidth(const QString &text, const Style &s)
    {
        qreal w = 0;
        // Nothing wraps at this width, so the result is the widest of the text's own lines.
        for (const LineBox &line : breakLines(text, s, 1e6))
            w = std::max(w, line.width);
        return w;
    }

    qreal height(const QList<LineBox> &lines) const
    {
        qreal h = 0;
        for (const LineBox &line : lines)
            h += line.height;
        return h;
    }

    // Fetched anew for each use, since appending a page may move the others in memory.
    DocPage &page() { return doc.pages.back(); }

    // Decoded once per document and kept at four pixels a point: every page then
    // shares one picture, which the PDF holds once.
    static QImage logoImage(const QByteArray &bytes, qreal side)
    {
        QImage image = QImage::fromData(bytes);
        const int pixels = int(side * 4);
        // Larger pictures are reduced until the shorter side fills the square: for 48 points, 192
        // pixels, 800 x 400 becomes 384 x 192. Bytes that cannot be decoded stay a null image,
        // which callers treat as no logo.
        if (!image.isNull() && (image.width() > pixels || image.height() > pixels))
            image = image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        return image;
    }

    void newPage()
    {
        doc.pages.append(DocPage{});
        y = doc.margin;
        // The heading added below does not count as content, so a page with just a heading still
        // counts as empty.
        placedOnPage = 0;
        if (inTable)
            heading();
    }

    void addLine(const LineBox &line, QRectF rect, const Style &s, Qt::Alignment align,
                 DocPart part, int row = -1, int column = -1)
    {
        DocText t;
        t.rect = rect;
        t.text = line.text;
        t.role = fontRoleFor(line.text, in.messageLang);
        t.bold = s.bold;
        t.size = s.size;
        t.color = s.color;
        t.align = align | Qt::AlignVCenter;
        t.part = part;
        t.row = row;
        t.column = column;
        // Without kept shapes the text is shaped later, by StatementTextShapes::shape or while
        // painting.
        if (keepShapes)
            t.shaped = line.shaped;
        page().texts.append(t);
    }

    // Lines one under another from the cursor, which moves down. A line that
    // would cross the bottom of the page's body goes on to a new page.
    void placeBlock(const QList<LineBox> &lines, qreal x, qreal &cursor, qreal w, const Style &s,
                    Qt::Alignment align, DocPart part)
    {
        for (const LineBox &line : lines) {
            // A line at the very top of a page is placed whatever its height; otherwise one taller
            // than the body would turn pages forever.
            if (cursor + line.height > bodyBottom && cursor > doc.margin) {
                newPage();
                // Some callers pass `y` itself as the cursor, others a copy; both go on from the
                // top of the new page.
                cursor = y;
            }
            addLine(line, QRectF(x, cursor, w, line.height), s, align, part);
            cursor += line.height;
            placedOnPage = 1;
        }
    }

    // Places the user's lines beside the logo, then the title lines, then the party's lines beside
    // the balance box. Where two things stand side by side, `y` goes on below the taller one.
    void header()
    {
        const L &l = in.labels;
        const Style name{11, true}, small{8, false};
        const QImage logo = logoImage(in.headerLogo, 48);
        const qreal logoSide = logo.isNull() ? 0 : 48;
        const qreal textW = width - (logoSide > 0 ? logoSide + 8 : 0);
        if (!logo.isNull())
            page().images.append({QRectF(x0 + width - logoSide, y, logoSide, logoSide), logo, 8, true});
        // Remembered so that the logo's height counts only if the text beside it stayed on the
        // same page.
        qsizetype startPage = doc.pages.size();
        qreal top = y, cursor = y;
        placeBlock(breakLines(in.userName.toUpper(), name, textW), x0, cursor, textW, name, lead, DocPart::header);
        // The printed page keeps both lines; the on-screen report leaves out empty ones.
        if (!continuous || !in.userMobile.isEmpty())
            placeBlock(breakLines(l.mobile + QStringLiteral(": ") + datum(in.userMobile), small, textW), x0, cursor, textW,
                       small, lead, DocPart::header);
        if (!continuous || !in.userEmail.isEmpty())
            placeBlock(breakLines(l.email + QStringLiteral(": ") + datum(in.userEmail), small, textW), x0, cursor, textW,
                       small, lead, DocPart::header);
        // From a top of 30, text down to 64 and a logo of 48 leave y at max(64, 78) + 4 = 82.
        // After a page break the cursor alone counts.
        y = (doc.pages.size() == startPage ? std::max(cursor, top + logoSide) : cursor) + 4;

        const Style title{12, true};
        const QString filterLine = l.transactionType + QLatin1Char(' ') + in.typeText + QStringLiteral(" | ")
            + l.categoryLabel + QLatin1Char(' ') + in.selectedCategory + QStringLiteral(" | ") + l.dateLabel
            + QLatin1Char(' ') + in.periodText;
        const qsizetype titleFrom = page().texts.size();
        const QList<LineBox> titleLines = breakLines(l.statementReport, title, width);
        placeBlock(titleLines, x0, y, width, title, Qt::AlignHCenter, DocPart::header);
        // On screen the report's title is underlined as well as bold.
        if (continuous)
            for (qsizetype i = titleFrom; i < page().texts.size() && i - titleFrom < titleLines.size(); ++i) {
                const DocText &t = page().texts[i];
                // The text's rectangle spans the full width, so the underline takes its length
                // from the measured line and is centred under it.
                const qreal w = titleLines[i - titleFrom].width;
                const qreal left = t.rect.center().x() - w / 2, under = t.rect.bottom() - 1;
                page().lines.append({QLineF(left, under, left + w, under), 0.8, t.color});
            }
        placeBlock(breakLines(l.reportDate + QLatin1Char(' ') + datum(in.reportTime), small, width), x0, y, width, small,
                   Qt::AlignHCenter, DocPart::header);
        placeBlock(breakLines(filterLine, small, width), x0, y, width, small, Qt::AlignHCenter, DocPart::header);
        y += 4;

        // The sign is judged in whole cents, so a balance of 0.001 reads as settled.
        const qint64 balance = toCents(in.partyBalance);
        const QString status = balance > 0 ? l.receivable : balance == 0 ? l.settled : l.payable;
        const QString amount = statementAmount(in.currencySymbol, std::abs(in.partyBalance), rtlFigures);
        const Style statusStyle{8, true}, amountStyle{11, true};
        const qreal innerW = std::max(naturalWidth(status, statusStyle), naturalWidth(amount, amountStyle));
        // 20 stands for 10 points of padding on both sides. The box takes half the width at most,
        // and longer amounts wrap inside it.
        const qreal boxW = std::min(innerW + 20, width / 2);
        const QList<LineBox> statusLines = breakLines(status, statusStyle, boxW - 20);
        const QList<LineBox> amountLines = breakLines(amount, amountStyle, boxW - 20);
        const qreal boxH = height(statusLines) + height(amountLines) + 10;
        // The frame is one rectangle on one page, so the box moves over whole before any of it is
        // drawn.
        if (!continuous && y + boxH > bodyBottom)
            newPage();
        const qreal boxX = x0 + width - boxW;
        page().boxes.append({QRectF(boxX, y, boxW, boxH), 6, QColor(224, 224, 224), 1, QColor()});
        qreal inBox = y + 5;
        placeBlock(statusLines, boxX + 10, inBox, boxW - 20, statusStyle, Qt::AlignHCenter, DocPart::header);
        placeBlock(amountLines, boxX + 10, inBox, boxW - 20, amountStyle, Qt::AlignHCenter, DocPart::header);

        const Style partyStyle{10, true};
        // The party's lines wrap before the box, with a gap of 8 points.
        const qreal leftW = width - boxW - 8;
        startPage = doc.pages.size();
        top = y;
        cursor = y;
        placeBlock(breakLines(l.partyName + QStringLiteral(": ") + field(in.partyName), partyStyle, leftW), x0, cursor,
                   leftW, partyStyle, lead, DocPart::header);
        if (in.partyPhone && !in.partyPhone->isEmpty())
            placeBlock(breakLines(l.mobile + QStringLiteral(": ") + datum(*in.partyPhone), small, leftW), x0, cursor,
                       leftW, small, lead, DocPart::header);
        if (in.partyAddress && !in.partyAddress->isEmpty())
            placeBlock(breakLines(l.address + QStringLiteral(": ") + field(*in.partyAddress), small, leftW), x0, cursor,
                       leftW, small, lead, DocPart::header);
        y = (doc.pages.size() == startPage ? std::max(cursor, top + boxH) : cursor) + 4;
    }

    void heading()
    {
        const L &l = in.labels;
        const Style s{8, true};
        const QString texts[] = {QStringLiteral("Sl"), l.payment, l.note, l.received, l.give, l.ledger};
        const Qt::Alignment aligns[] = {Qt::AlignHCenter, lead, lead, numberAlign, numberAlign, numberAlign};
        QList<Cell> cells;
        // The 8 is twice the padding of 4 handed to placeCells below; a smaller deduction would
        // let text run over the cell's frame.
        for (int c = 0; c < 6; ++c)
            cells.append({breakLines(texts[c], s, columns[c].w - 8), s, aligns[c]});
        qreal h = 0;
        for (const Cell &cell : cells)
            h = std::max(h, height(cell.lines));
        headingH = h + 8;
        // newPage places the heading itself, hence the return. On a fresh page y equals the
        // margin, which stops the two from calling each other without end.
        if (!continuous && y + headingH > bodyBottom && y > doc.margin) {
            newPage(); // repeats the heading at the top
            return;
        }
        placeCells(cells, columns, y, headingH, 4, DocPart::heading, 0, QColor());
        y += headingH;
    }

    // One fragment of a row: each cell's lines from `next` up to its `take`.
    void placeCells(QList<Cell> &cells, const QList<Column> &cols, qreal top, qreal h, qreal pad,
                    DocPart part, int row, const QColor &fill, const QList<int> &take = {})
    {
        for (int c = 0; c < cells.size(); ++c) {
            Cell &cell = cells[c];
            const QRectF rect(cols[c].x, top, cols[c].w, h);
            // A cell with no lines left still gets its frame, so a continued row keeps all its
            // columns.
            page().boxes.append({rect, 0, Qt::black, 0.5, fill});
            const int end = take.isEmpty() ? int(cell.lines.size()) : take[c];
            qreal blockH = 0;
            for (int i = cell.next; i < end; ++i)
                blockH += cell.lines[i].height;
            // The block of lines is centred in the cell: 20 points of text in a height of 30 start
            // 5 below the top.
            qreal yy = top + (h - blockH) / 2;
            for (int i = cell.next; i < end; ++i) {
                addLine(cell.lines[i], QRectF(rect.x() + pad, yy, rect.width() - 2 * pad, cell.lines[i].height),
                        cell.style, cell.align, part, row, c);
                yy += cell.lines[i].height;
            }
            // Placing uses up the lines, so a list of cells can be placed once.
            cell.next = end;
        }
    }

    qreal freshPageRoom() const
    {
        // The most a row can have on a new page, below the repeated heading.
        return bodyBottom - doc.margin - headingHeight();
    }

    qreal headingHeight() const
    {
        // The heading row of page 1 set the value; later pages repeat the same row.
        return headingH;
    }

    qreal rowHeight(const QList<Cell> &cells, qreal pad) const
    {
        // Counts all lines, placed or not, so it is meant for rows that have not been started.
        qreal h = 0;
        for (const Cell &cell : cells)
            h = std::max(h, height(cell.lines));
        return h + 2 * pad;
    }

    QList<Cell> rowCells(int serial, const StatementRow &row)
    {
        const L &l = in.labels;
        const TransactionModel &t = row.transaction;
        // The credit decides the type word, so a row with no credit is labelled as given.
        const qint64 credit = toCents(t.credit), debit = toCents(t.debit);
        const QString category = t.categoryName.value_or(QString());
        // Six texts in the order of the columns; the alignments below follow the same order.
        const QString texts[] = {
            QString::number(serial),
            (credit > 0 ? l.received : l.give) + QLatin1Char('\n') + statementDateText(t.dateStr),
            (category.isEmpty() ? QString() : field(category) + QStringLiteral(": ")) + field(t.note ? t.note->toString() : QString()),
            credit > 0 ? centsText(credit) : QStringLiteral("0.00"),
            debit > 0 ? centsText(debit) : QStringLiteral("0.00"),
            ledgerMark(row.runningBalance),
        };
        const Qt::Alignment aligns[] = {Qt::AlignHCenter, lead, lead, numberAlign, numberAlign, numberAlign};
        QList<Cell> cells;
        for (int c = 0; c < 6; ++c) {
            const Style s{8, c == 5};
            // Leaves room for the padding of 5 on both sides that build passes to placeRow.
            cells.append({breakLines(texts[c], s, columns[c].w - 10), s, aligns[c]});
        }
        return cells;
    }

    void placeRow(QList<Cell> &cells, const QList<Column> &cols, qreal pad, DocPart part, int row,
                  const QColor &fill)
    {
        qreal full = 0;
        for (const Cell &cell : cells)
            full = std::max(full, height(cell.lines));
        full += 2 * pad;
        // A row goes over whole if it fits on a fresh page. One taller than that starts here
        // instead of leaving a gap.
        if (y + full > bodyBottom && placedOnPage > 0 && full <= freshPageRoom())
            newPage();
        if (y + full <= bodyBottom) {
            placeCells(cells, cols, y, full, pad, part, row, fill);
            y += full;
            ++placedOnPage;
            return;
        }
        // Taller than the room left: as many lines of each cell as fit, the rest
        // continues on the next page under the repeated heading.
        for (;;) {
            // In a room of 70, a cell with ten lines of 12 takes five and one with two lines takes
            // both. The fragment is 60 + 10 high, and the next page gets the five lines left
            // beside an empty frame.
            const qreal room = bodyBottom - y - 2 * pad;
            QList<int> take;
            qreal used = 0;
            bool anyTaken = false, anyLeft = false;
            for (const Cell &cell : cells) {
                int i = cell.next;
                qreal h = 0;
                while (i < cell.lines.size() && h + cell.lines[i].height <= room)
                    h += cell.lines[i++].height;
                if (i == cell.next && i < cell.lines.size() && placedOnPage == 0)
                    h += cell.lines[i++].height; // a page that cannot hold one line still takes one
                anyTaken = anyTaken || i > cell.next;
                anyLeft = anyLeft || i < cell.lines.size();
                used = std::max(used, h);
                take.append(i);
            }
            // Nothing fits below what is already on this page. The next one starts empty, where a
            // cell takes at least one line, so the loop comes to an end.
            if (!anyTaken) {
                newPage();
                continue;
            }
            placeCells(cells, cols, y, used + 2 * pad, pad, part, row, fill, take);
            y += used + 2 * pad;
            ++placedOnPage;
            if (!anyLeft)
                return;
            newPage();
        }
    }

    QList<Cell> totalsCells()
    {
        const L &l = in.labels;
        const StatementTotals &t = in.totals;
        // The amount carries no sign, so Cr or Dr tells the side; a balance of zero gets Cr.
        const QString balance = statementAmount(in.currencySymbol, std::abs(t.balance()), rtlFigures)
            + (t.balanceCents >= 0 ? QStringLiteral(" Cr") : QStringLiteral(" Dr"));
        const QString texts[] = {l.total.toUpper(),
                                 statementAmount(in.currencySymbol, t.received(), rtlFigures),
                                 statementAmount(in.currencySymbol, t.given(), rtlFigures), balance};
        const Style styles[] = {{7, true}, {8, true, QColor(48, 63, 159)}, {8, true, QColor(245, 124, 0)},
                                {8, true}};
        const Qt::Alignment aligns[] = {Qt::AlignHCenter, numberAlign, numberAlign, numberAlign};
        QList<Cell> cells;
        // The 8 matches the padding of 4 with which build places this row.
        for (int c = 0; c < 4; ++c)
            cells.append({breakLines(texts[c], styles[c], totalsColumns[c].w - 8), styles[c], aligns[c]});
        return cells;
    }

    void footer(DocPage &target)
    {
        const Style s{8, true};
        const QString name = in.businessName.toUpper();
        const QImage &logo = footerLogo;
        // 18 is the logo's 14 points plus a gap of 4, so logo and name together stay within the
        // width.
        const qreal nameW = std::min(naturalWidth(name, s), width - 18);
        const qreal groupW = (logo.isNull() ? 0 : kFooterLine + 4) + nameW;
        // Measured from the page's bottom, so the footer sits at the same height on full and on
        // half-empty pages.
        const qreal top = doc.pageSize.height() - doc.margin - kFooterLine;
        // Logo and name are centred as one group: with a width of 540 and a name of 100 the group
        // is 118 wide and starts 211 from the left edge.
        qreal x = x0 + (width - groupW) / 2;
        if (!logo.isNull()) {
            target.images.append({QRectF(x, top, kFooterLine, kFooterLine), logo, 0, false});
            x += kFooterLine + 4;
        }
        DocText t;
        t.rect = QRectF(x, top, nameW + 1, kFooterLine);
        t.text = name;
        if (keepShapes)
            t.shaped = shapedLine(name, s).shaped;
        t.role = fontRoleFor(name, in.messageLang);
        t.bold = true;
        t.size = 8;
        t.align = Qt::AlignHCenter | Qt::AlignVCenter;
        t.part = DocPart::footer;
        target.texts.append(t);
    }

    void mirror()
    {
        const qreal w = doc.pageSize.width();
        // The distance to one side becomes the distance to the other: on a page 595 wide, a box
        // from 30 to 130 moves to 465 to 565. Its width stays.
        auto flip = [w](QRectF &r) { r.moveLeft(w - r.right()); };
        for (DocPage &p : doc.pages) {
            for (DocBox &b : p.boxes)
                flip(b.rect);
            for (DocImage &i : p.images)
                flip(i.rect);
            for (DocText &t : p.texts)
                flip(t.rect);
            for (DocLine &l : p.lines)
                l.line = QLineF(w - l.line.x1(), l.line.y1(), w - l.line.x2(), l.line.y2());
        }
    }

    using L = StatementLabels;
    // Held by reference, so the input must live as long as the builder.
    const StatementDocumentInput &in;
    const bool continuous;
    const bool keepShapes;
    // Members are set up in the order they are declared, so the direction has to stand before the
    // shaper that is built from it.
    const Qt::LayoutDirection direction;
    Shaper shaper;
    QImage footerLogo;
    StatementDocument doc;
    qreal x0 = 0, width = 0, y = 0, bodyBottom = 0, headingH = 0;
    bool rtlFigures = false, inTable = false;
    int placedOnPage = 0; // rows and header lines on the current page
    Qt::Alignment lead = Qt::AlignLeft, numberAlign = Qt::AlignHCenter;
    QList<Column> columns, totalsColumns;
};

} // namespace

struct StatementTextShapes::Cache {
    // One Shaper serves many calls, so a line that repeats on later pages is not shaped again.
    explicit Cache(Qt::LayoutDirection direction) : shaper(direction) {}
    Shaper shaper;
};

StatementTextShapes::StatementTextShapes() = default;
// Defined here because the owning pointer needs the complete Cache type to delete it.
StatementTextShapes::~StatementTextShapes() = default;

void StatementTextShapes::shape(StatementDocument &doc, int pageIndex, const QRectF &area)
{
    if (pageIndex < 0 || pageIndex >= doc.pages.size())
        return;
    // A shape depends on the text direction, so another direction starts a new cache. Shapes
    // already given to a document stay valid, since they are shared.
    if (!m_cache || m_direction != doc.direction) {
        m_cache = std::make_unique<Cache>(doc.direction);
        m_direction = doc.direction;
    }
    // Fills in just the missing shapes, so repeated calls while more of the page comes into view
    // cost little. An empty area stands for the whole page.
    for (DocText &t : doc.pages[pageIndex].texts)
        if (!t.shaped && (area.isEmpty() || t.rect.intersects(area)))
            t.shaped = m_cache->shaper.shape(t.text, t.role, t.bold, t.size);
}

StatementDocument buildStatementDocument(const StatementDocumentInput &input,
                                         const StatementLayoutOptions &options)
{
    return Builder(input, options).build();
}

QList<qreal> rowBottoms(const DocPage &page)
{
    QList<qreal> bottoms;
    // Line bottoms of rows and totals count as well as the frames, so places inside a tall row are
    // among the results.
    for (const DocText &t : page.texts)
        if (t.part == DocPart::cell || t.part == DocPart::totals)
            bottoms.append(t.rect.bottom());
    for (const DocBox &b : page.boxes)
        bottoms.append(b.rect.bottom());
    // std::unique removes neighbours only, so the values must be sorted first. Equal means exactly
    // equal.
    std::sort(bottoms.begin(), bottoms.end());
    bottoms.erase(std::unique(bottoms.begin(), bottoms.end()), bottoms.end());
    return bottoms;
}

// ---------------------------------------------------------------- painting

namespace {

// The PDF writer embeds the colour emoji font as outlines it does not have, so its
// glyphs would print as nothing: they go in as pictures, eight pixels a point.
constexpr char kColourEmojiFamily[] = "Noto Color Emoji";

void drawAsPicture(QPainter &painter, QPointF origin, const QGlyphRun &run)
{
    constexpr qreal kScale = 8;
    QRectF box;
    const QList<quint32> glyphs = run.glyphIndexes();
    // The union of the glyph outlines gives the picture's size, in page points with the origin
    // included.
    for (qsizetype g = 0; g < glyphs.size(); ++g)
        box |= run.rawFont().boundingRect(glyphs[g]).translated(run.positions()[g] + origin);
    if (box.isEmpty())
        return;
    QGlyphRun big = run;
    QRawFont font = run.rawFont();
    font.setPixelSize(font.pixelSize() * kScale);
    big.setRawFont(font);
    QList<QPointF> positions = run.positions();
    // Moves the glyphs into the picture's own coordinates: a glyph at x = 30 in a box starting at
    // 28 lands at pixel 16.
    for (QPointF &p : positions)
        p = (p + origin - box.topLeft()) * kScale;
    big.setPositions(positions);
    // One pixel more each way, so rounding the size down does not cut off an edge.
    QImage image((box.size() * kScale).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the picture is drawn, since an image should not
        // be read while it is still being painted.
        QPainter picture(&image);
        picture.drawGlyphRun(QPointF(0, 0), big);
    }
    // The target is sized from the image and not from the box, so the additional pixel does not
    // squeeze the glyphs.
    painter.drawImage(QRectF(box.topLeft(), QSizeF(image.size()) / kScale), image);
}

} // namespace

void paintStatementPage(QPainter &painter, const StatementDocument &doc, int pageIndex, PdfPageSpans *spans,
                        const QRectF &area)
{
    if (pageIndex < 0 || pageIndex >= doc.pages.size())
        return;
    const DocPage &page = doc.pages[pageIndex];
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Decides how emoji are drawn further down; on screen they stay glyphs.
    const bool toPdf = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Pdf;
    // Only what meets the area (all of it when none is given).
    const auto outside = [&area](const QRectF &r) { return !area.isEmpty() && !r.adjusted(-2, -2, 2, 2).intersects(area); };
    for (const DocBox &b : page.boxes) {
        if (outside(b.rect))
            continue;
        // An invalid colour stands for no frame or no filling.
        painter.setPen(b.stroke.isValid() ? QPen(b.stroke, b.strokeWidth) : QPen(Qt::NoPen));
        painter.setBrush(b.fill.isValid() ? QBrush(b.fill) : QBrush(Qt::NoBrush));
        if (b.radius > 0)
            painter.drawRoundedRect(b.rect, b.radius, b.radius);
        else
            painter.drawRect(b.rect);
    }
    for (const DocLine &l : page.lines) {
        painter.setPen(QPen(l.color, l.width));
        painter.drawLine(l.line);
    }
    for (const DocImage &i : page.images) {
        // An image without size would lead to a division by zero in the scales below.
        const QSizeF size = i.image.size();
        if (size.isEmpty())
            continue;
        QRectF source(QPointF(0, 0), size);
        QRectF target = i.rect;
        const qreal sx = i.rect.width() / size.width(), sy = i.rect.height() / size.height();
        if (i.cover) {
            // The larger scale fills the rectangle and the overhang is cut evenly: 384 x 192 in 48
            // x 48 scales by 0.25 and shows 192 x 192 pixels from x = 96.
            const qreal scale = std::max(sx, sy);
            const QSizeF visible(i.rect.width() / scale, i.rect.height() / scale);
            source = QRectF(QPointF((size.width() - visible.width()) / 2, (size.height() - visible.height()) / 2),
                            visible);
        } else {
            // The smaller scale shows the whole picture: 56 x 28 in 14 x 14 becomes 14 x 7,
            // centred.
            const QSizeF fitted = size * std::min(sx, sy);
            target = QRectF(i.rect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        }
        painter.save();
        if (i.radius > 0) {
            QPainterPath clip;
            clip.addRoundedRect(i.rect, i.radius, i.radius);
            painter.setClipPath(clip);
        }
        painter.drawImage(target, i.image, source);
        // Removes the rounded clip, which would otherwise cut the next pictures and the text.
        painter.restore();
    }
    for (const DocText &t : page.texts) {
        if (outside(t.rect))
            continue;
        painter.setPen(t.color);
        QPointF origin;
        QList<QGlyphRun> laidOut;
        const QList<QGlyphRun> *runs = &laidOut;
        if (t.shaped) {
            // A kept shape starts at zero, so the alignment is worked out here from its measured
            // width.
            const ShapedText &shaped = *t.shaped;
            qreal x = t.rect.left();
            if (t.align & Qt::AlignHCenter)
                x += (t.rect.width() - shaped.width) / 2;
            else if (t.align & Qt::AlignRight)
                x += t.rect.width() - shaped.width;
            origin = QPointF(x, t.rect.top() + (t.rect.height() - shaped.height) / 2);
            runs = &shaped.runs;
        } else {
            QTextLayout layout(t.text, documentFont(t.role, t.bold, t.size));
            // The same fonts and Latin runs as in Shaper, so a text without a shape looks like one
            // with it. Here the layout does the alignment, within the rectangle's width.
            layout.setFormats(latinRuns(t.text, t.role, documentFont(FontRole::helvetica, t.bold, t.size)));
            layout.setTextOption(textOption(t.align, doc.direction, false));
            layout.beginLayout();
            QTextLine line = layout.createLine();
            if (line.isValid())
                line.setLineWidth(t.rect.width());
            layout.endLayout();
            if (!line.isValid())
                continue;
            origin = QPointF(t.rect.left(), t.rect.top() + (t.rect.height() - line.height()) / 2);
            laidOut = layout.glyphRuns();
        }
        // Each run the PDF writer gets becomes one text object; the spans tell which
        // objects hold which text.
        int drawn = 0;
        for (const QGlyphRun &run : *runs) {
            // An empty run writes no text object, so counting it would break the match with the
            // content stream.
            if (run.glyphIndexes().isEmpty())
                continue;
            // A picture is not a text object either, so this run skips the count and the spans.
            if (toPdf && run.rawFont().familyName() == QLatin1String(kColourEmojiFamily)) {
                drawAsPicture(painter, origin, run);
                continue;
            }
            painter.drawGlyphRun(origin, run);
            // glyphTexts has one entry for each run of the shape, so the run's place in the list
            // finds its letters.
            const qsizetype r = &run - runs->constData();
            if (spans && t.shaped && r < t.shaped->glyphTexts.size()) {
                // Right to left: each glyph with its letters, so readers order them as
                // they order glyphs; left to right: the run's letters at once.
                const QStringList &letters = t.shaped->glyphTexts[r];
                if (run.isRightToLeft())
                    spans->append({1, {}, letters});
                else
                    spans->append({1, letters.join(QString())});
            }
            ++drawn;
        }
        // One span for the whole text, with the number of objects drawn for it. Texts with letters
        // by glyph have added their spans run by run and would be counted twice here.
        if (spans && drawn > 0 && !(t.shaped && !t.shaped->glyphTexts.isEmpty()))
            spans->append({drawn, t.text, {}, t.shaped && t.shaped->plainGlyphs});
    }
    painter.restore();
}

bool paintStatementDocument(const StatementDocument &doc, QPagedPaintDevice &device, QList<PdfPageSpans> *spans)
{
    // Set before painting begins, so it holds for the first page too. The margins are zero because
    // the document's positions already include its own.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // Points to device units: 300 dots per inch scale by about 4.17, 72 by exactly 1.
    const qreal scale = device.logicalDpiX() / 72.0;
    for (int i = 0; i < doc.pages.size(); ++i) {
        // begin has already opened the first page, so a new one is asked for from the second on.
        if (i > 0 && !device.newPage())
            return false;
        painter.save();
        painter.scale(scale, scale);
        PdfPageSpans *pageSpans = nullptr;
        // A page without text gets its entry too, since withActualText pairs entries and pages by
        // index. The pointer is good until the next entry is added, and so is used within this
        // round only.
        if (spans)
            pageSpans = &spans->emplace_back();
        paintStatementPage(painter, doc, i, pageSpans);
        painter.restore();
    }
    // The device finishes its output here, so a failure can still show up after all pages were
    // drawn.
    return painter.end();
}

QByteArray statementPdfBytes(const StatementDocument &doc, const QString &title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QList<PdfPageSpans> spans;
    {
        // The inner scope destroys the writer before the bytes are used; until then the file's end
        // may not have been written.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one unit is one point, so the page is written without scaling.
        writer.setResolution(72);
        writer.setTitle(title);
        if (!paintStatementDocument(doc, writer, &spans))
            return {};
    }
    return withActualText(bytes, spans);
}

} // namespace vk
