// The zapit readers: a service list (SD and HD, satellite and cable) and a bouquet list, read from
// a parsed document and written back into a new one.
#include "FuzzSupport.h"
#include "Satellite.h"
#include "ServiceBouquet.h"
#include "XMLDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CXMLDocument document;
    if (!document.LoadXML(fuzz::Text(data, size))) return 0;
    CXMLNode root;
    if (!document.GetRootNode(root)) return 0;
    for (int hd = 0; hd < 2; ++hd) {
        for (int sat = 0; sat < 2; ++sat) {
            CSatelliteArray services(hd, sat);
            if (services.ParseXML(root) != 1) continue;
            CXMLDocument out;
            CXMLNode outRoot;
            if (out.Create(u"zapit") && out.GetRootNode(outRoot)) services.WriteXML(outRoot);
        }
        CServiceBouquetArray bouquets(hd);
        if (bouquets.ParseXML(root) == 1) {
            CXMLDocument out;
            CXMLNode outRoot;
            if (out.Create(u"zapit") && out.GetRootNode(outRoot)) bouquets.WriteXML(outRoot, hd);
        }
    }
    return 0;
}
