// The two pages of the built-in user guide, French and English, as complete HTML documents with
// their own style sheet and no outside resource.
#include <string>

#include "app/about_window.hpp"

namespace {

// The style sheet both pages carry, light and dark.
constexpr std::string_view kStyle = R"html(<style>
:root { --bg: #f7f7f5; --fg: #1d1d1f; --weak: #5f6368; --card: #ffffff; --line: #d9d9d6; --accent: #c2410c; --code: #efefec; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #121214; --fg: #e8e8ea; --weak: #a0a0a8; --card: #1c1c20; --line: #33333a; --accent: #fb923c; --code: #26262c; }
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--fg); font: 15px/1.55 system-ui, -apple-system, "Segoe UI", sans-serif; }
main { max-width: 860px; margin: 0 auto; padding: 24px 20px 48px; }
header h1 { margin: 0; font-size: 28px; }
header h1 span { color: var(--accent); }
header p { margin: 4px 0 0; color: var(--weak); }
h2 { margin-top: 36px; padding-bottom: 4px; border-bottom: 1px solid var(--line); font-size: 20px; }
a { color: var(--accent); }
nav { columns: 2; column-gap: 24px; background: var(--card); border: 1px solid var(--line); border-radius: 8px; padding: 12px 20px; margin-top: 20px; }
nav a { display: block; padding: 2px 0; text-decoration: none; }
kbd { display: inline-block; padding: 0 6px; border: 1px solid var(--line); border-bottom-width: 2px; border-radius: 4px; background: var(--card); font: 13px ui-monospace, monospace; }
code { padding: 1px 5px; border-radius: 4px; background: var(--code); font: 13px ui-monospace, monospace; }
table { width: 100%; border-collapse: collapse; margin: 12px 0; }
th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid var(--line); vertical-align: top; }
th { color: var(--weak); font-weight: 600; }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 8px; padding: 12px 16px; margin: 12px 0; }
footer { margin-top: 40px; color: var(--weak); font-size: 13px; }
</style>
)html";

// The head element is left open: its closing tag starts kFrenchBody, so the style sheet can be put
// between the two and still fall inside the head. This piece has to come first. A browser looks
// for the charset declaration within the first 1024 bytes, and kStyle alone is longer than that; a
// style element ahead of the doctype would also switch the browser to quirks mode. The page's
// bytes are those of the literal, so the accents read right only while the compiler stores narrow
// literals as UTF-8.
constexpr std::string_view kFrenchHead = R"html(<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Ostrale — Guide d'utilisation</title>
)html";
// Begins by closing the head that kFrenchHead opened and ends with the closing html tag, so new
// content goes before the end of the main element. The fifteen links of the nav block reach their
// sections by id: each href without its # must equal the id of one h2, as #tours does for section
// 10, or the link leads nowhere. The section number is typed in both places, so inserting a
// section means renumbering the later links and headings. Shortcuts are written twice as well: L
// stands in sections 10 and 15, Ctrl+K in 4 and 15.
constexpr std::string_view kFrenchBody = R"html(</head>
<body>
<main>
<header>
<h1><span>Ostrale</span> — Guide d'utilisation</h1>
<p>Visualiseur de télémétrie natif, écrit en C++ sur Dear ImGui et OpenGL, pour les acquisitions des enregistreurs Pelmar et les principaux formats de données du sport automobile.</p>
</header>
<nav>
<a href="#apercu">1. Aperçu</a>
<a href="#ouvrir">2. Ouvrir un fichier</a>
<a href="#formats">3. Formats pris en charge</a>
<a href="#interface">4. L'interface</a>
<a href="#canaux">5. Panneau des canaux</a>
<a href="#courbes">6. Fenêtres de courbes</a>
<a href="#curseur">7. Curseur et zoom liés</a>
<a href="#carte">8. Carte GPS</a>
<a href="#instruments">9. Instruments et analyse</a>
<a href="#tours">10. Tours</a>
<a href="#comparaison">11. Mode Comparaison</a>
<a href="#calibration">12. Calibration et canaux virtuels</a>
<a href="#fusion">13. Fusion GNSS/INS</a>
<a href="#affichage">14. Affichage et disposition</a>
<a href="#raccourcis">15. Raccourcis</a>
</nav>

<h2 id="apercu">1. Aperçu</h2>
<p>Ostrale affiche les canaux d'un enregistrement en courbes synchronisées, sur une carte GPS et dans des instruments d'analyse. L'interface existe en français et en anglais (<b>Affichage → Langue</b>).</p>
<div class="card">Chaque canal garde sa fréquence native : de 1 Hz à 1000 Hz dans un même fichier, sans rééchantillonnage.</div>

<h2 id="ouvrir">2. Ouvrir un fichier</h2>
<ul>
<li><b>Fichier → Ouvrir fichier…</b> ;</li>
<li>glisser un fichier sur la fenêtre ;</li>
<li>donner le chemin sur la ligne de commande (ou par un fichier de commandes).</li>
</ul>
<p>La disposition est enregistrée automatiquement et restaurée au démarrage. Les courbes sont liées au nom des canaux : une disposition survit au changement de fichier.</p>

<h2 id="formats">3. Formats pris en charge</h2>
<table>
<tr><th>Extension</th><th>Source</th><th>Notes</th></tr>
<tr><td><code>.csv</code></td><td>Enregistreur Pelmar</td><td>IMU et GPS à environ 100 Hz, horodatage absolu</td></tr>
<tr><td><code>.pds</code></td><td>Cosworth</td><td>Plusieurs fréquences ; calibrations et GPS décodés</td></tr>
<tr><td><code>.mat</code>, <code>.zip</code></td><td>Export Pi Toolbox</td><td>Un <code>.zip</code> est reconnu par son contenu</td></tr>
<tr><td><code>.zip</code>, <code>.ztx</code></td><td>Runs WinTAX</td><td>Segments raboutés, fréquences natives conservées</td></tr>
<tr><td><code>.ld</code></td><td>MoTeC</td><td>Unités lues dans le fichier, <code>.ldx</code> facultatif</td></tr>
<tr><td><code>.qxr</code></td><td>Ostrale</td><td>La sauvegarde du programme : données, découpe des tours et alias dans un fichier compact</td></tr>
</table>
<p>Un import partiel est signalé dans la barre d'état, jamais tronqué en silence.</p>

<h2 id="interface">4. L'interface</h2>
<ul>
<li>la barre de menus et ses menus Fichier, Séance, Canaux, Fenêtres, Outils, Affichage et Aide ;</li>
<li>le panneau des canaux à gauche, avec sa recherche et le tri A→Z ;</li>
<li>la zone centrale des fenêtres ;</li>
<li>la barre d'état : fichier ouvert, temps du curseur, erreurs et avertissements (un clic les efface), version, touches de découpe ;</li>
<li>la palette de commandes, <kbd>Ctrl</kbd>+<kbd>K</kbd> : <code>#</code> pour les tours, <code>@</code> pour les fichiers.</li>
</ul>

<h2 id="canaux">5. Panneau des canaux</h2>
<p>Un double-clic sur un canal ouvre une fenêtre de courbe ; glisser un canal sur une fenêtre lui ajoute la courbe. La fréquence native de chaque canal est affichée à côté de son nom.</p>

<h2 id="courbes">6. Fenêtres de courbes</h2>
<p>Un clic droit sur une courbe ouvre son menu : couleur, filtre passe-bas au niveau du canal, dispositions Y partagées, superposition ou couloirs.</p>

<h2 id="curseur">7. Curseur et zoom liés</h2>
<p>Un seul curseur et un seul zoom X pour toutes les fenêtres. La molette zoome autour du curseur ; l'axe X est limité à l'enregistrement, l'axe Y reste verrouillé.</p>

<h2 id="carte">8. Carte GPS</h2>
<p>Le tracé s'affiche sur les tuiles OpenStreetMap, cadré à l'ouverture, avec un repère sur le curseur commun.</p>

<h2 id="instruments">9. Instruments et analyse</h2>
<p>Le menu <b>Fenêtres</b> ouvre les fenêtres d'analyse : graphe temporel, X/Y, tableaux, histogrammes, spectres, rapports, jauges et instruments.</p>

<h2 id="tours">10. Tours</h2>
<ul>
<li>bornes manuelles en mode découpe : <kbd>L</kbd> marque, <kbd>Entrée</kbd> valide, <kbd>Échap</kbd> annule ;</li>
<li>déclenchement sur un seuil d'un canal ;</li>
<li>porte GPS (ligne d'arrivée).</li>
</ul>

<h2 id="comparaison">11. Mode Comparaison</h2>
<p>L'interrupteur Brut / Comparaison superpose des tours ou des fichiers, chacun dans sa couleur, avec la référence en tirets.</p>

<h2 id="calibration">12. Calibration et canaux virtuels</h2>
<p>Valeur affichée = échelle × brute + offset, avec une unité. Les canaux par formule sont gardés dans la disposition. Le glossaire décrit les canaux (en infobulle) et les alias relient les noms d'autres enregistreurs aux canaux standard.</p>

<h2 id="fusion">13. Fusion GNSS/INS</h2>
<p>La fusion produit des canaux de position, de vitesse et d'attitude fusionnés, réglés dans le panneau de fusion.</p>
<div class="card">L'attitude dépend du montage du capteur : vérifiez son orientation avant de lire les angles.</div>

<h2 id="affichage">14. Affichage et disposition</h2>
<p>Cinq thèmes (deux sombres, trois clairs), la langue, des fenêtres flottantes ou en tuiles, l'enregistrement et le chargement d'une disposition en <code>.json</code>, l'export du fichier de séance.</p>

<h2 id="raccourcis">15. Raccourcis</h2>
<table>
<tr><th>Action</th><th>Raccourci</th></tr>
<tr><td>Marquer une borne de tour</td><td><kbd>L</kbd></td></tr>
<tr><td>Valider la découpe</td><td><kbd>Entrée</kbd></td></tr>
<tr><td>Annuler la découpe</td><td><kbd>Échap</kbd></td></tr>
<tr><td>Zoom temporel</td><td>Molette</td></tr>
<tr><td>Menu de la courbe</td><td>Clic droit</td></tr>
<tr><td>Palette de commandes</td><td><kbd>Ctrl</kbd>+<kbd>K</kbd></td></tr>
</table>

<footer>Ce guide existe aussi en anglais : choisissez <b>Affichage → Langue → English</b>, puis <b>Aide → Guide d'utilisation</b>.</footer>
</main>
</body>
</html>
)html";

// Differs from kFrenchHead in the lang attribute and the title only, so a change to the other
// metadata has to be made in both. Browsers and screen readers go by lang for hyphenation and
// pronunciation, so it must agree with the body joined to it. The viewport line makes a narrow
// screen lay the page out at its own width; the 860 px that kStyle sets on the main element is an
// upper limit, so the text then wraps instead of being shrunk.
constexpr std::string_view kEnglishHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Ostrale — User guide</title>
)html";
// Holds the same fifteen sections in the same order as kFrenchBody, so a section number means the
// same subject in both languages. Most ids are translated: section 10 is #laps here and #tours
// there, while formats, interface, instruments, calibration and fusion are spelled alike. A link
// with a fragment therefore has to be made for one language. The text is a raw literal: quotes and
// backslashes stand as they are, and it ends at the first closing parenthesis followed by html and
// a quote, a sequence the prose must not hold. A literal ampersand or less-than sign in the prose
// belongs in an HTML entity.
constexpr std::string_view kEnglishBody = R"html(</head>
<body>
<main>
<header>
<h1><span>Ostrale</span> — User guide</h1>
<p>A native telemetry viewer, written in C++ on Dear ImGui and OpenGL, for Pelmar logger captures and the main motorsport data formats.</p>
</header>
<nav>
<a href="#overview">1. Overview</a>
<a href="#opening">2. Opening a file</a>
<a href="#formats">3. Supported formats</a>
<a href="#interface">4. The interface</a>
<a href="#channels">5. Channel panel</a>
<a href="#curves">6. Curve windows</a>
<a href="#cursor">7. Linked cursor and zoom</a>
<a href="#map">8. GPS map</a>
<a href="#instruments">9. Instruments and analysis</a>
<a href="#laps">10. Laps</a>
<a href="#compare">11. Compare mode</a>
<a href="#calibration">12. Calibration and virtual channels</a>
<a href="#fusion">13. GNSS/INS fusion</a>
<a href="#display">14. Display and layout</a>
<a href="#shortcuts">15. Shortcuts</a>
</nav>

<h2 id="overview">1. Overview</h2>
<p>Ostrale shows the channels of a recording as synchronised curves, on a GPS map and in analysis instruments. The interface comes in French and English (<b>Display → Language</b>).</p>
<div class="card">Every channel keeps its native rate: 1 Hz to 1000 Hz in one file, without resampling.</div>

<h2 id="opening">2. Opening a file</h2>
<ul>
<li><b>File → Open file…</b>;</li>
<li>drag a file onto the window;</li>
<li>give the path on the command line (or through a batch file).</li>
</ul>
<p>The layout is saved automatically and restored at start. Curves are keyed by channel name, so a layout survives a change of file.</p>

<h2 id="formats">3. Supported formats</h2>
<table>
<tr><th>Extension</th><th>Source</th><th>Notes</th></tr>
<tr><td><code>.csv</code></td><td>Pelmar logger</td><td>IMU and GPS at about 100 Hz, absolute time stamps</td></tr>
<tr><td><code>.pds</code></td><td>Cosworth</td><td>Several rates; calibrations and GPS decoded</td></tr>
<tr><td><code>.mat</code>, <code>.zip</code></td><td>Pi Toolbox export</td><td>A <code>.zip</code> is recognised by its content</td></tr>
<tr><td><code>.zip</code>, <code>.ztx</code></td><td>WinTAX runs</td><td>Segments joined, native rates kept</td></tr>
<tr><td><code>.ld</code></td><td>MoTeC</td><td>Units read from the file, <code>.ldx</code> optional</td></tr>
<tr><td><code>.qxr</code></td><td>Ostrale</td><td>The program's own save: data, lap split and aliases in one compact file</td></tr>
</table>
<p>A partial import is reported in the status bar, never silently truncated.</p>

<h2 id="interface">4. The interface</h2>
<ul>
<li>the menu bar and its File, Session, Channels, Windows, Tools, Display and Help menus;</li>
<li>the channel panel on the left, with its search and A→Z sort;</li>
<li>the central area of the windows;</li>
<li>the status bar: open file, cursor time, errors and warnings (dismissed by a click), version, split keys;</li>
<li>the command palette, <kbd>Ctrl</kbd>+<kbd>K</kbd>: <code>#</code> for laps, <code>@</code> for files.</li>
</ul>

<h2 id="channels">5. Channel panel</h2>
<p>Double-click a channel to open a curve window; drag a channel onto a window to add its curve. Each channel's native rate is shown beside its name.</p>

<h2 id="curves">6. Curve windows</h2>
<p>Right-click a curve for its menu: colour, channel-level low-pass filter, shared Y layouts, overlay or lanes.</p>

<h2 id="cursor">7. Linked cursor and zoom</h2>
<p>One cursor and one X zoom for every window. The wheel zooms around the cursor; X is limited to the recording, Y stays locked.</p>

<h2 id="map">8. GPS map</h2>
<p>The track is drawn over OpenStreetMap tiles, fitted on open, with a marker on the shared cursor.</p>

<h2 id="instruments">9. Instruments and analysis</h2>
<p>The <b>Windows</b> menu opens the analysis windows: time graph, X/Y, tables, histograms, spectra, reports, gauges and instruments.</p>

<h2 id="laps">10. Laps</h2>
<ul>
<li>manual bounds in cut mode: <kbd>L</kbd> marks, <kbd>Enter</kbd> confirms, <kbd>Esc</kbd> cancels;</li>
<li>a trigger on a channel threshold;</li>
<li>a GPS gate (finish line).</li>
</ul>

<h2 id="compare">11. Compare mode</h2>
<p>The Raw / Compare switch overlays laps or files, each in its own colour, with the reference dashed.</p>

<h2 id="calibration">12. Calibration and virtual channels</h2>
<p>Displayed value = scale × raw + offset, with a unit. Formula channels are kept in the layout. The glossary describes channels (as tooltips) and aliases map other loggers' names onto the standard channels.</p>

<h2 id="fusion">13. GNSS/INS fusion</h2>
<p>Fusion produces fused position, velocity and attitude channels, set up in the fusion panel.</p>
<div class="card">Attitude depends on the sensor mounting: check its orientation before reading the angles.</div>

<h2 id="display">14. Display and layout</h2>
<p>Five themes (two dark, three light), the language, floating or tiled windows, saving and loading a layout as <code>.json</code>, the session-file export.</p>

<h2 id="shortcuts">15. Shortcuts</h2>
<table>
<tr><th>Action</th><th>Shortcut</th></tr>
<tr><td>Mark a lap bound</td><td><kbd>L</kbd></td></tr>
<tr><td>Confirm the split</td><td><kbd>Enter</kbd></td></tr>
<tr><td>Cancel the split</td><td><kbd>Esc</kbd></td></tr>
<tr><td>Time zoom</td><td>Wheel</td></tr>
<tr><td>Curve menu</td><td>Right-click</td></tr>
<tr><td>Command palette</td><td><kbd>Ctrl</kbd>+<kbd>K</kbd></td></tr>
</table>

<footer>This guide also exists in French: choose <b>Display → Language → Français</b>, then <b>Help → User guide</b>.</footer>
</main>
</body>
</html>
)html";

}  // namespace

// Returns a view, not a copy: the text belongs to one of two function-local statics, which are
// built during the first call and live until the program's statics are destroyed. A caller may
// keep the view that long without owning anything, and later calls cost no more than the choice.
// The language guarantees that such statics are initialised once, even when several threads make
// the first call together. Both strings are const, so no later call moves or changes the text a
// view points to. The flag is read on each call, so a change of language takes effect at the next
// one.
std::string_view help_page_text(bool french) {
    // Joins the pieces as head, style, body, the one order in which the tags nest, since the first
    // piece leaves the head element open and the last one closes it. Each piece ends with a
    // newline, so the next starts on its own line. They are turned into std::string first because
    // operator+ does not join two string_views. The joining happens at run time and allocates,
    // which is why the result is kept in a static instead of being made for each call.
    static const std::string fr =
        std::string(kFrenchHead) + std::string(kStyle) + std::string(kFrenchBody);
    // Built on the first call as well, whichever language that call asks for: control passes both
    // declarations before the flag is read. The first call thus does the work for two pages and
    // leaves the other language ready. Both pages take the same kStyle, so a colour or rule
    // changed there shows in both. The bodies use a single class, card; renaming it means changing
    // the sheet and both bodies together.
    static const std::string en =
        std::string(kEnglishHead) + std::string(kStyle) + std::string(kEnglishBody);
    // Both operands are const std::string lvalues, so the conditional yields the chosen static
    // itself, and the view made from it points into static storage. An operand of another type,
    // such as a string literal put in as a fallback, would turn the expression into a temporary
    // std::string, and the returned view would outlive its text. The flag knows two outcomes, so a
    // caller with any language other than French passes false and gets the English page.
    return french ? fr : en;
}
