// Params: Doc, Info
window.alert("OnDocKeyPress: " + Info.Key);
