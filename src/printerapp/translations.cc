#include "printerapp/translations.h"

namespace {

constexpr const char* kGerman = R"("A network printer (socket://HOST:9100) is added with" = "Ein Netzwerkdrucker (socket://HOST:9100) wird hinzugefügt mit";
"Aborted" = "Abgebrochen";
"Canceled" = "Storniert";
"Completed" = "Abgeschlossen";
"Device:" = "Gerät:";
"Driver:" = "Treiber:";
"Generic 24-pin ESC/P, 13.6-inch carriage" = "Generischer 24-Nadel-Drucker (ESC/P), 13,6-Zoll-Wagen";
"Generic 24-pin ESC/P, 8-inch carriage" = "Generischer 24-Nadel-Drucker (ESC/P), 8-Zoll-Wagen";
"Held" = "Angehalten";
"Idle" = "Bereit";
"Job names and their owners are on the Jobs page, for administrators." = "Auftragsnamen und ihre Besitzer stehen auf der Seite Aufträge, für Administratoren.";
"Name of printer" = "Name des Druckers";
"Name:" = "Name:";
"Pages" = "Seiten";
"Pending" = "Wartend";
"Please choose one of the devices (the printer may have been unplugged)." = "Bitte eines der Geräte wählen (der Drucker wurde vielleicht abgezogen).";
"Please choose one of the drivers." = "Bitte einen der Treiber wählen.";
"Please give the printer a name." = "Bitte dem Drucker einen Namen geben.";
"Printer resumed." = "Drucker fortgesetzt.";
"Printing" = "Druckt";
"Stopped" = "Gestoppt";
"The printer cannot be identified." = "Der Drucker kann nicht identifiziert werden.";
"The printer could not be added (a printer of that name may already be there)." = "Der Drucker konnte nicht hinzugefügt werden (vielleicht gibt es schon einen Drucker dieses Namens).";
"The test page could not be made." = "Die Testseite konnte nicht erstellt werden.";
"The test page could not be printed." = "Die Testseite konnte nicht gedruckt werden.";
"Why" = "Grund";
"in error" = "Fehler";
"off line or taking no data" = "offline oder nimmt keine Daten an";
"out of paper" = "kein Papier";
"paper jam" = "Papierstau";
)";

constexpr const char* kFrench = R"("A network printer (socket://HOST:9100) is added with" = "Une imprimante réseau (socket://HOST:9100) s’ajoute avec";
"Aborted" = "Abandonné";
"Canceled" = "Annulé";
"Completed" = "Terminé";
"Device:" = "Périphérique :";
"Driver:" = "Pilote :";
"Generic 24-pin ESC/P, 13.6-inch carriage" = "Imprimante 24 aiguilles ESC/P générique, chariot de 13,6 pouces";
"Generic 24-pin ESC/P, 8-inch carriage" = "Imprimante 24 aiguilles ESC/P générique, chariot de 8 pouces";
"Held" = "Retenu";
"Idle" = "Inactive";
"Job names and their owners are on the Jobs page, for administrators." = "Les noms des tâches et leurs propriétaires sont sur la page Tâches, pour les administrateurs.";
"Name of printer" = "Nom de l’imprimante";
"Name:" = "Nom :";
"Pages" = "Pages";
"Pending" = "En attente";
"Please choose one of the devices (the printer may have been unplugged)." = "Veuillez choisir l’un des périphériques (l’imprimante a peut-être été débranchée).";
"Please choose one of the drivers." = "Veuillez choisir l’un des pilotes.";
"Please give the printer a name." = "Veuillez donner un nom à l’imprimante.";
"Printer resumed." = "Imprimante reprise.";
"Printing" = "Impression en cours";
"Stopped" = "Arrêtée";
"The printer cannot be identified." = "L’imprimante ne peut pas être identifiée.";
"The printer could not be added (a printer of that name may already be there)." = "L’imprimante n’a pas pu être ajoutée (une imprimante de ce nom existe peut-être déjà).";
"The test page could not be made." = "La page de test n’a pas pu être créée.";
"The test page could not be printed." = "La page de test n’a pas pu être imprimée.";
"Why" = "Raison";
"in error" = "en erreur";
"off line or taking no data" = "hors ligne ou ne prend aucune donnée";
"out of paper" = "plus de papier";
"paper jam" = "bourrage papier";
)";

constexpr const char* kSpanish = R"("A network printer (socket://HOST:9100) is added with" = "Una impresora de red (socket://HOST:9100) se añade con";
"Aborted" = "Abortado";
"Canceled" = "Cancelado";
"Completed" = "Completado";
"Device:" = "Dispositivo:";
"Driver:" = "Controlador:";
"Generic 24-pin ESC/P, 13.6-inch carriage" = "Impresora genérica de 24 agujas ESC/P, carro de 13,6 pulgadas";
"Generic 24-pin ESC/P, 8-inch carriage" = "Impresora genérica de 24 agujas ESC/P, carro de 8 pulgadas";
"Held" = "Retenido";
"Idle" = "Inactiva";
"Job names and their owners are on the Jobs page, for administrators." = "Los nombres de los trabajos y sus propietarios están en la página Trabajos, para los administradores.";
"Name of printer" = "Nombre de la impresora";
"Name:" = "Nombre:";
"Pages" = "Páginas";
"Pending" = "Pendiente";
"Please choose one of the devices (the printer may have been unplugged)." = "Elija uno de los dispositivos (puede que la impresora se haya desconectado).";
"Please choose one of the drivers." = "Elija uno de los controladores.";
"Please give the printer a name." = "Dé un nombre a la impresora.";
"Printer resumed." = "Impresora reanudada.";
"Printing" = "Imprimiendo";
"Stopped" = "Detenida";
"The printer cannot be identified." = "La impresora no se puede identificar.";
"The printer could not be added (a printer of that name may already be there)." = "No se pudo añadir la impresora (puede que ya haya una impresora con ese nombre).";
"The test page could not be made." = "No se pudo crear la página de prueba.";
"The test page could not be printed." = "No se pudo imprimir la página de prueba.";
"Why" = "Motivo";
"in error" = "con error";
"off line or taking no data" = "fuera de línea o sin recibir datos";
"out of paper" = "sin papel";
"paper jam" = "atasco de papel";
)";

}  // namespace

void add_translations(pappl_system_t* system) {
    papplSystemAddStringsData(system, "/de/pixout-printer-app.strings", "de", kGerman);
    papplSystemAddStringsData(system, "/fr/pixout-printer-app.strings", "fr", kFrench);
    papplSystemAddStringsData(system, "/es/pixout-printer-app.strings", "es", kSpanish);
}
