// Pages asked for by their older names (overlay/<name>.html) live in a folder
// of their own; this forwards there, keeping the query (?id=...).
const name = location.pathname.split('/').pop().replace(/\.html$/, '');
const known = ['minimap', 'coords', 'stats', 'tabbtn'];
if (known.includes(name)) location.replace(`../${name}/index.html${location.search}`);
