-- User database of the Vantrelix programs: the owners and places that instruments are assigned to.
--
-- The production database belongs to the maker's administration program; this file builds the
-- tables and columns the programs read, for the tests and the demo. Ids are not declared unique:
-- the programs take the first row of an id.

SET client_min_messages = warning;

CREATE TABLE locations (
    locid integer NOT NULL,
    locname text
);
CREATE INDEX locations_locid ON locations (locid);

CREATE TABLE susers (
    susrid integer NOT NULL,
    lname text,
    fname text
);
CREATE INDEX susers_susrid ON susers (susrid);
