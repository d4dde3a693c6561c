// Time of one meter reading's XML work (load and the I_KW_DEL text) for a page of 90,000
// attributes on one element (about 980 KB, under the reply cap), beside a reference page of the
// same size made of ordinary elements. The parser's duplicate check is quadratic in an
// element's attributes, so before the cap such a page took 42 s on the main thread. Goals: the
// flood costs no more than the reference (1.5 times, for noise), and the reference page stays
// under a second.

#include "meter/meter_reader.h"
#include "meter/xml_document.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The median of five runs of one reading, in seconds.
double reading_seconds(const QString& page) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        dra::XmlDocument doc;
        doc.loadXML(page);
        const QString text = dra::fnc_Get_XML_Node_Text(doc, QStringLiteral("I_KW_DEL"));
        runs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (text.isEmpty()) std::printf("(no text)\n");
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

}  // namespace

int main() {
    const QString tail = QStringLiteral("<I_KW_DEL>25</I_KW_DEL></XML>");
    QString flood = QStringLiteral("<XML><e");
    for (int i = 0; i < 90000; ++i) flood += QStringLiteral(" a%1=\"x\"").arg(i);
    flood += QStringLiteral("/>") + tail;
    QString plain = QStringLiteral("<XML>");
    while (plain.size() + tail.size() < flood.size()) plain += QStringLiteral("<e a=\"x\"/>");
    plain += tail;

    const double flood_s = reading_seconds(flood);
    const double plain_s = reading_seconds(plain);
    std::printf("meter page, 90,000 attributes on one element (%lld chars)   %.6f s\n",
                static_cast<long long>(flood.size()), flood_s);
    std::printf("reference: same size, plain elements (%lld chars)           %.6f s\n",
                static_cast<long long>(plain.size()), plain_s);
    const bool flood_met = flood_s <= 1.5 * plain_s;
    const bool plain_met = plain_s < 1.0;
    std::printf("goal: the flood no dearer than the reference -> %s\n",
                flood_met ? "met" : "NOT met");
    std::printf("goal: a page at the reply cap read in under 1 s -> %s\n",
                plain_met ? "met" : "NOT met");
    return flood_met && plain_met ? 0 : 1;
}
