/*
 * Gives the web pages their words in the browser's language. The language is chosen once, from the
 * request's Accept-Language field, when a PageWords is made; each call then looks its English text
 * up in the table here and falls back to PAPPL's own strings for English and for texts the table
 * lacks. The English text is the key, so the wording in the pages and in the table must agree to
 * the byte.
 */
#include "printerapp/translations.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace {

// One text in the four languages. A row needs all four, as the lookup hands out the chosen column
// without a check.
struct Words {
    // The key: a change of wording here without the same change in the page, or the reverse, makes
    // the lookup miss, and the table's translations are no longer used.
    const char* english;
    const char* german;
    const char* french;
    const char* spanish;
};

// The English text first, as the pages ask for it.
constexpr Words kWords[] = {
    {"A network printer (socket://HOST:9100) is added with",
     "Ein Netzwerkdrucker (socket://HOST:9100) wird hinzugefügt mit",
     "Une imprimante réseau (socket://HOST:9100) s’ajoute avec",
     "Una impresora de red (socket://HOST:9100) se añade con"},
    {"Aborted",
     "Abgebrochen",
     "Abandonné",
     "Abortado"},
    {"Canceled",
     "Storniert",
     "Annulé",
     "Cancelado"},
    {"Completed",
     "Abgeschlossen",
     "Terminé",
     "Completado"},
    {"Device:",
     "Gerät:",
     "Périphérique :",
     "Dispositivo:"},
    {"Driver:",
     "Treiber:",
     "Pilote :",
     "Controlador:"},
    {"Generic 24-pin ESC/P, 13.6-inch carriage",
     "Generischer 24-Nadel-Drucker (ESC/P), 13,6-Zoll-Wagen",
     "Imprimante 24 aiguilles ESC/P générique, chariot de 13,6 pouces",
     "Impresora genérica de 24 agujas ESC/P, carro de 13,6 pulgadas"},
    {"Generic 24-pin ESC/P, 8-inch carriage",
     "Generischer 24-Nadel-Drucker (ESC/P), 8-Zoll-Wagen",
     "Imprimante 24 aiguilles ESC/P générique, chariot de 8 pouces",
     "Impresora genérica de 24 agujas ESC/P, carro de 8 pulgadas"},
    {"Held",
     "Angehalten",
     "Retenu",
     "Retenido"},
    {"Idle",
     "Bereit",
     "Inactive",
     "Inactiva"},
    {"Job names and their owners are on the Jobs page, for administrators.",
     "Auftragsnamen und ihre Besitzer stehen auf der Seite Aufträge, für Administratoren.",
     "Les noms des tâches et leurs propriétaires sont sur la page Tâches, pour les administrateurs.",
     "Los nombres de los trabajos y sus propietarios están en la página Trabajos, para los administradores."},
    {"Name of printer",
     "Name des Druckers",
     "Nom de l’imprimante",
     "Nombre de la impresora"},
    {"Name:",
     "Name:",
     "Nom :",
     "Nombre:"},
    {"Pages",
     "Seiten",
     "Pages",
     "Páginas"},
    {"Pending",
     "Wartend",
     "En attente",
     "Pendiente"},
    {"Please choose one of the devices (the printer may have been unplugged).",
     "Bitte eines der Geräte wählen (der Drucker wurde vielleicht abgezogen).",
     "Veuillez choisir l’un des périphériques (l’imprimante a peut-être été débranchée).",
     "Elija uno de los dispositivos (puede que la impresora se haya desconectado)."},
    {"Please choose one of the drivers.",
     "Bitte einen der Treiber wählen.",
     "Veuillez choisir l’un des pilotes.",
     "Elija uno de los controladores."},
    {"Please give the printer a name.",
     "Bitte dem Drucker einen Namen geben.",
     "Veuillez donner un nom à l’imprimante.",
     "Dé un nombre a la impresora."},
    {"Printer resumed.",
     "Drucker fortgesetzt.",
     "Imprimante reprise.",
     "Impresora reanudada."},
    {"Printing",
     "Druckt",
     "Impression en cours",
     "Imprimiendo"},
    {"Stopped",
     "Gestoppt",
     "Arrêtée",
     "Detenida"},
    {"The printer cannot be identified.",
     "Der Drucker kann nicht identifiziert werden.",
     "L’imprimante ne peut pas être identifiée.",
     "La impresora no se puede identificar."},
    {"The printer could not be added (a printer of that name may already be there).",
     "Der Drucker konnte nicht hinzugefügt werden (vielleicht gibt es schon einen Drucker dieses Namens).",
     "L’imprimante n’a pas pu être ajoutée (une imprimante de ce nom existe peut-être déjà).",
     "No se pudo añadir la impresora (puede que ya haya una impresora con ese nombre)."},
    {"The test page could not be made.",
     "Die Testseite konnte nicht erstellt werden.",
     "La page de test n’a pas pu être créée.",
     "No se pudo crear la página de prueba."},
    {"The test page could not be printed.",
     "Die Testseite konnte nicht gedruckt werden.",
     "La page de test n’a pas pu être imprimée.",
     "No se pudo imprimir la página de prueba."},
    {"Why",
     "Grund",
     "Raison",
     "Motivo"},
    {"in error",
     "Fehler",
     "en erreur",
     "con error"},
    {"off line or taking no data",
     "offline oder nimmt keine Daten an",
     "hors ligne ou ne prend aucune donnée",
     "fuera de línea o sin recibir datos"},
    {"out of paper",
     "kein Papier",
     "plus de papier",
     "sin papel"},
    {"paper jam",
     "Papierstau",
     "bourrage papier",
     "atasco de papel"},
};

using Language = PageWords::Language;

// The first language of the browser's Accept-Language that the application has; English
// when there is none.
Language language_of(pappl_client_t* client) {
    // Order alone counts and weights are not read: "de-AT,en;q=0.8" gives German by its first
    // entry, and "en;q=0.5,de" gives English.
    const char* field = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_ACCEPT_LANGUAGE);
    // A std::string cannot be made from a null pointer. An empty one skips the loop and so gives
    // English.
    const std::string accepted = field != nullptr ? field : "";
    for (std::size_t start = 0; start < accepted.size();) {
        std::size_t end = accepted.find(',', start);
        // The last entry has no comma after it and runs to the end of the field.
        if (end == std::string::npos) end = accepted.size();
        std::string tag = accepted.substr(start, end - start);
        // Entries are often written with a space after the comma. For an entry of nothing but
        // spaces the search gives npos, the whole tag is erased, and it matches no language.
        tag.erase(0, tag.find_first_not_of(' '));
        // Cuts off region and weight: "de-AT" and "de;q=0.9" both leave "de". With none of these
        // signs the whole tag stays.
        const std::string base = tag.substr(0, tag.find_first_of("-_;"));
        // Language tags ignore case, hence strcasecmp. English needs its own test although it is
        // also the fallback: without it "en,de" would be answered in German.
        if (strcasecmp(base.c_str(), "en") == 0) return Language::english;
        if (strcasecmp(base.c_str(), "de") == 0) return Language::german;
        if (strcasecmp(base.c_str(), "fr") == 0) return Language::french;
        if (strcasecmp(base.c_str(), "es") == 0) return Language::spanish;
        // Past the comma; after the last entry this is beyond the field's length, which ends the
        // loop.
        start = end + 1;
    }
    return Language::english;
}

}  // namespace

// The client is kept for the later calls to PAPPL, so the object is to be used only while the
// client lives.
PageWords::PageWords(pappl_client_t* client) : client_(client), language_(language_of(client)) {}

// With German chosen, "Held" comes back as "Angehalten" from the table. The table's texts are
// constants, so those pointers stay good for the whole run.
const char* PageWords::operator()(const char* english) const {
    // English skips the table, since its own column would only give back the text asked for.
    if (language_ != Language::english) {
        for (const Words& w : kWords) {
            // Compares the characters, not the pointers, so a page may pass its own copy of the
            // text.
            if (std::strcmp(w.english, english) != 0) continue;
            // Spanish is whatever remains after German and French; a further language needs a test
            // of its own here, or it would print Spanish.
            return language_ == Language::german ? w.german : language_ == Language::french ? w.french : w.spanish;
        }
    }
    // Reached for English and for a text without a row in the table; PAPPL looks the text up for
    // this client.
    return papplClientGetLocString(client_, english);
}
